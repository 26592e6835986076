// The steps both transactions share: the channel calls through the record, and the status
// phase that follows the data of a read or a write.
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

inline bool openChannel(const DeviceRecord& record) {
  return record.ops->open(record.channel, 0) >= 0;
}

inline void closeChannel(const DeviceRecord& record) { record.ops->close(record.channel); }

inline void purgeChannel(const DeviceRecord& record) { record.ops->purge(record.channel); }

inline void sendBytes(const DeviceRecord& record, const char* bytes, std::int32_t length) {
  record.ops->write(record.channel, bytes, length);
}

inline void send(const DeviceRecord& record, Command command) {
  sendBytes(record, command.bytes, command.length);
}

// One byte from the device; false when none came in time.
inline bool receive(const DeviceRecord& record, unsigned char& byte) {
  return record.ops->read(record.channel, &byte, 1, readTimeout) == 1;
}

enum class Status : std::uint8_t { ok, fail, silent };

// Reads until the device answers "p" or "q", skipping every other byte.
inline Status awaitStatus(const DeviceRecord& record) {
  for (;;) {
    unsigned char byte = 0;
    if (!receive(record, byte)) {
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
