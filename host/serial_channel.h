// A host channel on a POSIX serial port: 8 data bits, no parity, 1 stop bit, raw mode.
#ifndef TQ4715_HOST_SERIAL_CHANNEL_H
#define TQ4715_HOST_SERIAL_CHANNEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/channel_table.h"

namespace host {

struct SerialSettings {
  std::string path;
  int baud = 9600;
  // Milliseconds per unit of the plug-in's read timeout: it passes 10, so the default of 1000
  // gives a person ten seconds to swipe a card.
  int timeoutUnitMs = 1000;
};

// The rates the port can be set to.
std::vector<int> baudRates();

class SerialChannel {
 public:
  explicit SerialChannel(SerialSettings settings) : settings_(std::move(settings)) {}
  ~SerialChannel();
  SerialChannel(const SerialChannel&) = delete;
  SerialChannel& operator=(const SerialChannel&) = delete;

  void attach(DeviceRecord& record) { host::attach(*this, record); }
  // Why the last open failed, for the host's message.
  [[nodiscard]] const std::string& openError() const { return openError_; }

  // The channel's operations, reached through ChannelTable.
  std::int32_t open(std::int32_t mode);
  std::int32_t close();
  std::int32_t read(void* bytes, std::int32_t count, std::int32_t timeout);
  std::int32_t write(const void* bytes, std::int32_t count) const;
  [[nodiscard]] std::int32_t purge() const;

 private:
  std::int32_t openPort();
  [[nodiscard]] int pollTimeoutMs(std::int32_t timeout) const;

  SerialSettings settings_;
  int fd_ = -1;
  std::string openError_;
};

}  // namespace host

#endif  // TQ4715_HOST_SERIAL_CHANNEL_H
