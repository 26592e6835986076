// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The ChannelOps table of a C++ channel class. The handle is the object itself; each entry
// casts it back and calls the member of the same name:
//   open(mode), close(), read(byte, count, timeout), write(bytes, count), purge().
#ifndef TQ4715_SESSION_CHANNEL_TABLE_H
#define TQ4715_SESSION_CHANNEL_TABLE_H

#include <cstdint>

#include "plugin/channel_ops.h"
#include "plugin/device_record.h"

namespace session {

template <class Channel>
class ChannelTable {
  static Channel& self(void* handle) { return *static_cast<Channel*>(handle); }

  static std::int32_t TQ_ABI open(void* handle, std::int32_t mode) {
    return self(handle).open(mode);
  }
  static std::int32_t TQ_ABI close(void* handle) { return self(handle).close(); }
  static std::int32_t TQ_ABI read(void* handle, void* byte, std::int32_t count,
                                  std::int32_t timeout) {
    return self(handle).read(byte, count, timeout);
  }
  static std::int32_t TQ_ABI write(void* handle, const void* bytes, std::int32_t count) {
    return self(handle).write(bytes, count);
  }
  static std::int32_t TQ_ABI purge(void* handle) { return self(handle).purge(); }

 public:
  static constexpr ChannelOps table = {&open, &close, &read, &write, &purge};
};

// Makes channel the record's: slot 1 gets the object, slot 8 its class's table.
template <class Channel>
void attach(Channel& channel, DeviceRecord& record) {
  record.channel = &channel;
  record.ops = &ChannelTable<Channel>::table;
}

}  // namespace session

#endif  // TQ4715_SESSION_CHANNEL_TABLE_H
