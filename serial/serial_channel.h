// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A host channel on a serial port: 8 data bits, no parity, 1 stop bit, raw mode. One user
// at a time, stale input discarded at open and then until the line is quiet, the port's own
// settings given back at close, and
// every transaction bounded by a deadline. The POSIX and Windows implementations share this
// header; each keeps its port state behind Port.
#ifndef TQ4715_SERIAL_SERIAL_CHANNEL_H
#define TQ4715_SERIAL_SERIAL_CHANNEL_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/deadline.h"
#include "serial/local_port.h"
#include "session/channel_table.h"

namespace serial {

struct SerialSettings {
  std::string path;
  int baud = 9600;
  // Milliseconds per unit of the plug-in's read timeout: it passes 10, so the default of 1000
  // gives a person ten seconds to swipe a card.
  int timeoutUnitMs = 1000;
  // Bounds one transaction, from open to close; 0: none.
  int deadlineMs = 30000;
  // Windows: a device inside the program, driven in place of the port at path (which then
  // only names it in messages).
  std::shared_ptr<LocalPort> local;
};

// The rates the port can be set to.
std::vector<int> baudRates();

class SerialChannel {
 public:
  explicit SerialChannel(SerialSettings settings);
  ~SerialChannel();  // closes the port, restoring its settings, if still open
  SerialChannel(const SerialChannel&) = delete;
  SerialChannel& operator=(const SerialChannel&) = delete;
  SerialChannel(SerialChannel&&) = delete;
  SerialChannel& operator=(SerialChannel&&) = delete;

  void attach(DeviceRecord& record) { session::attach(*this, record); }
  // Why the last open failed; "" when it did not.
  [[nodiscard]] const std::string& openError() const { return openError_; }
  // Why reads or writes of the last transaction failed, e.g. "the deadline of 30 s passed";
  // "" when none did. Cleared at open.
  [[nodiscard]] const std::string& fault() const { return fault_; }

  // Fails the pending wait of a transaction, from any thread, and every wait and open after it
  // until clearCancel: a person's "cancel" on a program that stays (the station).
  void cancel();
  void clearCancel();

  // Opens and locks the port now and keeps it, locked, until the channel is destroyed, for a
  // program that owns the device while it runs; each transaction's open and close then only
  // set the line up and flush it. False with openError saying why it cannot be had. A port
  // that hangs up or fails (a device unplugged) is let go, and the next open takes the path
  // and its lock again.
  bool hold();

  // The channel's operations, reached through ChannelTable.
  std::int32_t open(std::int32_t mode);
  std::int32_t close();
  std::int32_t read(void* bytes, std::int32_t count, std::int32_t timeout);
  std::int32_t write(const void* bytes, std::int32_t count);
  std::int32_t purge();

 private:
  struct Port;
  enum class Wait : std::uint8_t { ready, timedOut, failed };

  // Whether a wait may go on: failed once the program is interrupted, timedOut once the
  // deadline has passed, with fault saying why; else ready.
  static Wait mayWait(const Deadline& deadline, std::string& fault);
  // Makes cancelFds_ readable (POSIX).
  void wakeCancelled();
  // mayWait, failed too once cancelled.
  Wait mayGoOn(const Deadline& deadline, std::string& fault) const;
  // When a read given the plug-in's timeout, in its units, ends.
  [[nodiscard]] Deadline::Clock::time_point readUntil(std::int32_t timeout) const;
  // How long a write waits for the port to take a byte: as long as the plug-in lets a read wait.
  [[nodiscard]] std::chrono::milliseconds writePatience() const;
  static std::string disconnected(const std::string& reason);
  static std::string stalled(std::chrono::milliseconds patience);
  // After the flush at open: drops what still comes (an earlier transaction's late status)
  // until the line has been quiet for a few byte times, within a bound and the deadline.
  void awaitQuiet();
  // Bytes that come by `until` into `bytes`: how many, 0 when none came, -1 when the port
  // failed; no fault is noted (the transaction's own calls find it).
  std::int32_t takeWithin(void* bytes, std::int32_t count, Deadline::Clock::time_point until);

  // Keeps the first fault of a transaction: later ones follow from it.
  void noteFault(const std::string& fault);
  // Whether open may go on: no port open yet and no interruption; else openError_ says why.
  bool mayOpen();
  // Whether a read or write of count bytes may go on: a port open and no fault yet.
  [[nodiscard]] bool usable(std::int32_t count) const;

  SerialSettings settings_;
  std::string openError_;
  std::string fault_;
  Deadline deadline_;
  std::unique_ptr<Port> port_;
  std::unique_ptr<Port> held_;  // hold: the port between transactions
  bool holding_ = false;
  std::atomic<bool> cancelled_{false};
  int cancelFds_[2] = {-1, -1};  // POSIX: readable once cancelled, polled beside the port
};

}  // namespace serial

#endif  // TQ4715_SERIAL_SERIAL_CHANNEL_H
