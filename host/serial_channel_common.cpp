// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What the POSIX and Windows serial channels share: the first fault of a transaction, the
// checks before a port is opened, used or waited for, the bounds of a read and a write, and
// the words for their faults. (The constructor, which needs Port, is in each.)
#include <climits>

#include "cli/quoted.h"
#include "host/interrupt.h"
#include "host/serial_channel.h"

namespace host {
namespace {

// A write waits for the port to take more bytes as long as the plug-in lets a read wait.
constexpr std::int32_t writeWaitUnits = 10;

}  // namespace

void SerialChannel::noteFault(const std::string& fault) {
  if (fault_.empty()) {
    fault_ = fault;
  }
}

bool SerialChannel::mayOpen() {
  if (port_) {
    openError_ = cli::shownPath(settings_.path) + " is already open";
    return false;
  }
  openError_.clear();
  fault_.clear();
  if (const int signal = interruption(); signal != 0) {
    openError_ = "interrupted by " + signalName(signal);
    return false;
  }
  return true;
}

// After a fault the transaction cannot come right: the calls left in it fail at once.
bool SerialChannel::usable(std::int32_t count) const {
  return port_ && count >= 0 && fault_.empty();
}

SerialChannel::Wait SerialChannel::mayWait(const Deadline& deadline, std::string& fault) {
  if (const int signal = interruption(); signal != 0) {
    fault = "interrupted by " + signalName(signal);
    return Wait::failed;
  }
  if (deadline.passed()) {
    fault = deadline.fault();
    return Wait::timedOut;
  }
  return Wait::ready;
}

Deadline::Clock::time_point SerialChannel::readUntil(std::int32_t timeout) const {
  const long long waitMs =
      static_cast<long long>(timeout < 0 ? 0 : timeout) * settings_.timeoutUnitMs;
  return Deadline::Clock::now() + std::chrono::milliseconds(waitMs > INT_MAX ? INT_MAX : waitMs);
}

std::chrono::milliseconds SerialChannel::writePatience() const {
  return std::chrono::milliseconds(static_cast<long long>(writeWaitUnits) *
                                   settings_.timeoutUnitMs);
}

std::string SerialChannel::disconnected(const std::string& reason) {
  return "the device disconnected: " + reason;
}

std::string SerialChannel::stalled(std::chrono::milliseconds patience) {
  return "the device took no byte for " + std::to_string(patience.count()) + " ms";
}

}  // namespace host
