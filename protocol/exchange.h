// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The steps both transactions share: the channel calls, and the status phase that follows
// the data of a read or a write.
#ifndef TQ4715_EXCHANGE_H
#define TQ4715_EXCHANGE_H

#include <cstdint>

#include "plugin/device_record.h"
#include "protocol/protocol.h"

namespace tq {

// A record the transactions can work with: null records and tables are refused, not called.
inline bool usable(const DeviceRecord* record) {
  return record != nullptr && record->ops != nullptr;
}

// The channel for the length of one transaction: the record's handle and table, taken from
// the record when the transaction starts and dropped when it ends. Held locally, they stay
// in registers across the host's calls instead of being reloaded from the record.
struct Channel {
  void* handle;
  const ChannelOps* ops;
};

inline Channel channelOf(const DeviceRecord& record) { return {record.channel, record.ops}; }

inline bool openChannel(const Channel& channel) {
  return channel.ops->open(channel.handle, 0) >= 0;
}

inline void closeChannel(const Channel& channel) { channel.ops->close(channel.handle); }

inline void purgeChannel(const Channel& channel) { channel.ops->purge(channel.handle); }

inline void sendBytes(const Channel& channel, const char* bytes, std::int32_t length) {
  channel.ops->write(channel.handle, bytes, length);
}

inline void send(const Channel& channel, Command command) {
  sendBytes(channel, command.bytes, command.length);
}

// One byte from the device into byte; false when none came in time.
inline bool receive(const Channel& channel, unsigned char& byte) {
  return channel.ops->read(channel.handle, &byte, 1, readTimeout) == 1;
}

enum class Status : std::uint8_t { ok, fail, silent };

// Reads until the device answers "p" or "q", skipping every other byte.
inline Status awaitStatus(const Channel& channel) {
  unsigned char byte = 0;
  for (;;) {
    if (!receive(channel, byte)) {
      return Status::silent;
    }
    if (byte == ansOk) {
      return Status::ok;
    }
    if (byte == ansFail) {
      return Status::fail;
    }
  }
}

}  // namespace tq

#endif  // TQ4715_EXCHANGE_H
