// The cheapest channel there can be: the device's replies served from an array, writes
// taken and dropped. What the plug-in costs beyond it is its own.
#ifndef TQ4715_BENCH_ARRAY_CHANNEL_H
#define TQ4715_BENCH_ARRAY_CHANNEL_H

#include <cstdint>
#include <string>

#include "plugin/device_record.h"

namespace bench {

class ArrayChannel {
 public:
  explicit ArrayChannel(std::string replies) : replies_(std::move(replies)) {}

  void attach(DeviceRecord& record) {
    record.channel = this;
    record.ops = &table;
  }
  void* handle() { return this; }

  static const ChannelOps table;

 private:
  // open starts the replies over, so every transaction sees the same device.
  static std::int32_t TQ_ABI open(void* handle, std::int32_t mode);
  static std::int32_t TQ_ABI close(void* handle);
  static std::int32_t TQ_ABI read(void* handle, void* byte, std::int32_t count,
                                  std::int32_t timeout);
  static std::int32_t TQ_ABI write(void* handle, const void* bytes, std::int32_t count);
  static std::int32_t TQ_ABI purge(void* handle);

  std::string replies_;
  std::size_t next_ = 0;
};

}  // namespace bench

#endif  // TQ4715_BENCH_ARRAY_CHANNEL_H
