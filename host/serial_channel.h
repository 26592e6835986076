// A host channel on a serial port: 8 data bits, no parity, 1 stop bit, raw mode. One header,
// one implementation per platform (serial_channel.cpp for POSIX, serial_channel_win32.cpp).
#ifndef TQ4715_HOST_SERIAL_CHANNEL_H
#define TQ4715_HOST_SERIAL_CHANNEL_H

#include <chrono>
#include <cstdint>
#include <memory>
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
  // Bounds one transaction, open to close; 0: none.
  int deadlineMs = 30000;
};

// The rates the port can be set to.
std::vector<int> baudRates();

class SerialChannel {
 public:
  explicit SerialChannel(SerialSettings settings);
  // Closes the port, restoring its settings, if still open.
  ~SerialChannel();
  SerialChannel(const SerialChannel&) = delete;
  SerialChannel& operator=(const SerialChannel&) = delete;

  void attach(DeviceRecord& record) { host::attach(*this, record); }
  // Why the last open failed, for the host's message; "" when it did not.
  [[nodiscard]] const std::string& openError() const { return openError_; }
  // Why reads or writes of the last transaction failed; "" when none. Cleared at open.
  [[nodiscard]] const std::string& fault() const { return fault_; }

  // The channel's operations, reached through ChannelTable.
  std::int32_t open(std::int32_t mode);
  std::int32_t close();
  std::int32_t read(void* bytes, std::int32_t count, std::int32_t timeout);
  std::int32_t write(const void* bytes, std::int32_t count);
  std::int32_t purge();

 private:
  struct Port;  // the platform's handle and saved settings

  SerialSettings settings_;
  std::string openError_;
  std::string fault_;
  std::chrono::steady_clock::time_point deadline_;
  std::unique_ptr<Port> port_;
};

}  // namespace host

#endif  // TQ4715_HOST_SERIAL_CHANNEL_H
