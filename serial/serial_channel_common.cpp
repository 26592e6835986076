// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What the POSIX and Windows serial channels share: the first fault of a transaction, the
// checks before a port is opened, used or waited for, the bounds of a read and a write, and
// the words for their faults, and the wait for a quiet line at open. (The constructor, which needs
// Port, is in each.)
#include <algorithm>
#include <climits>

#include "cli/quoted.h"
#include "serial/interrupt.h"
#include "serial/serial_channel.h"

namespace serial {
namespace {

// A write waits for the port to take more bytes as long as the plug-in lets a read wait.
constexpr std::int32_t writeWaitUnits = 10;

// The line is quiet once no byte has come for this many byte times (10 bits each), and no
// less than quietLeastMs; the wait for it ends after quietMostMs even on a line that chatters.
constexpr int quietByteTimes = 2;
constexpr int quietLeastMs = 10;
constexpr int quietMostMs = 250;

}  // namespace

void SerialChannel::noteFault(const std::string& fault) {
  if (fault_.empty()) {
    fault_ = fault;
  }
}

void SerialChannel::cancel() {
  cancelled_ = true;
  if (cancelFds_[1] >= 0) {
    wakeCancelled();
  }
}

SerialChannel::Wait SerialChannel::mayGoOn(const Deadline& deadline, std::string& fault) const {
  if (cancelled_) {
    fault = "cancelled";
    return Wait::failed;
  }
  return mayWait(deadline, fault);
}

bool SerialChannel::mayOpen() {
  if (cancelled_) {
    openError_ = "cancelled";
    return false;
  }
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

void SerialChannel::awaitQuiet() {
  const int byteTimesMs = (quietByteTimes * 10 * 1000 + settings_.baud - 1) / settings_.baud;
  const auto quiet = std::chrono::milliseconds(std::max(quietLeastMs, byteTimesMs));
  const auto most = Deadline::Clock::now() + std::chrono::milliseconds(quietMostMs);
  char dropped[64];
  while (Deadline::Clock::now() < most &&
         takeWithin(dropped, sizeof dropped, Deadline::Clock::now() + quiet) > 0) {
  }
}

std::string SerialChannel::disconnected(const std::string& reason) {
  return "the device disconnected: " + reason;
}

std::string SerialChannel::stalled(std::chrono::milliseconds patience) {
  return "the device took no byte for " + std::to_string(patience.count()) + " ms";
}

}  // namespace serial
