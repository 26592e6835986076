// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/emulated_responder.h"

#include <algorithm>
#include <string>

namespace emulator {

void EmulatedResponder::receive(std::string_view bytes, Line& line) {
  if (paceBaud_ <= 0) {
    line.send(device_.receive(bytes));
    return;
  }
  // The host's bytes took their time on the wire before the device has them.
  wireFree_ = std::max(wireFree_, std::chrono::steady_clock::now()) +
              static_cast<long long>(bytes.size()) * byteTime();
  if (!line.waitUntil(wireFree_)) {
    return;
  }
  sendPaced(device_.receive(bytes), line);
}

// Ten bit times a byte: start bit, eight data bits, stop bit.
std::chrono::nanoseconds EmulatedResponder::byteTime() const {
  return std::chrono::nanoseconds(10'000'000'000LL / paceBaud_);
}

bool EmulatedResponder::sendPaced(std::string_view reply, Line& line) {
  wireFree_ = std::max(wireFree_, std::chrono::steady_clock::now());
  for (std::size_t at = 0; at < reply.size(); ++at) {
    wireFree_ += byteTime();
    if (!line.waitUntil(wireFree_) || !line.send(reply.substr(at, 1))) {
      return false;
    }
  }
  return true;
}

}  // namespace emulator
