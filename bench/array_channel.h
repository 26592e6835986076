// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The cheapest channel there can be: the device's replies served from an array, writes
// taken and dropped. What the plug-in costs beyond it is its own.
#ifndef TQ4715_BENCH_ARRAY_CHANNEL_H
#define TQ4715_BENCH_ARRAY_CHANNEL_H

#include <cstdint>
#include <string>

#include "session/channel_table.h"

namespace bench {

class ArrayChannel {
 public:
  explicit ArrayChannel(std::string replies) : replies_(std::move(replies)) {}

  void attach(DeviceRecord& record) { session::attach(*this, record); }
  void* handle() { return this; }
  static const ChannelOps& table() { return session::ChannelTable<ArrayChannel>::table; }

  // open starts the replies over, so every transaction sees the same device.
  std::int32_t open(std::int32_t /*mode*/) {
    next_ = 0;
    return 0;
  }
  static std::int32_t close() { return 0; }
  std::int32_t read(void* byte, std::int32_t /*count*/, std::int32_t /*timeout*/) {
    if (next_ >= replies_.size()) {
      return 0;
    }
    *static_cast<char*>(byte) = replies_[next_++];
    return 1;
  }
  static std::int32_t write(const void* /*bytes*/, std::int32_t count) { return count; }
  static std::int32_t purge() { return 0; }

 private:
  std::string replies_;
  std::size_t next_ = 0;
};

}  // namespace bench

#endif  // TQ4715_BENCH_ARRAY_CHANNEL_H
