// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "tests/emulated_channel.h"

#include <string_view>

namespace emulated {

std::int32_t Channel::read(void* byte, std::int32_t /*count*/, std::int32_t /*timeout*/) {
  if (next_ >= pending_.size()) {
    return 0;
  }
  *static_cast<char*>(byte) = pending_[next_++];
  return 1;
}

std::int32_t Channel::write(const void* bytes, std::int32_t count) {
  pending_.erase(0, next_);
  next_ = 0;
  device_.receive(
      std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(count)));
  if (device_.takeReplyEnded()) {
    pending_.clear();  // a command ended the reply: what the host had not read is gone
  }
  pending_ += device_.output();
  device_.sent(device_.output().size());
  return count;
}

std::int32_t Channel::purge() {
  pending_.clear();
  next_ = 0;
  return 0;
}

}  // namespace emulated
