// What the POSIX and Windows serial channels share: the first fault of a transaction, and the
// checks before a port is opened or used. (The constructor, which needs Port, is in each.)
#include "host/interrupt.h"
#include "host/serial_channel.h"

namespace host {

void SerialChannel::noteFault(const std::string& fault) {
  if (fault_.empty()) {
    fault_ = fault;
  }
}

bool SerialChannel::mayOpen() {
  if (port_) {
    openError_ = settings_.path + " is already open";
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

}  // namespace host
