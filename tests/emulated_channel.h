// A host channel in memory in front of the emulated device: what the plug-in writes goes to
// the device, and its answers come back one byte per read.
#ifndef TQ4715_TESTS_EMULATED_CHANNEL_H
#define TQ4715_TESTS_EMULATED_CHANNEL_H

#include <cstdint>
#include <string>

#include "emulator/device.h"
#include "plugin/device_record.h"

namespace emulated {

class Channel {
 public:
  Channel(emulator::Card card, emulator::Behaviour behaviour)
      : device_(std::move(card), std::move(behaviour)) {}

  void attach(DeviceRecord& record);

 private:
  static std::int32_t TQ_ABI open(void* handle, std::int32_t mode);
  static std::int32_t TQ_ABI close(void* handle);
  static std::int32_t TQ_ABI read(void* handle, void* byte, std::int32_t count,
                                  std::int32_t timeout);
  static std::int32_t TQ_ABI write(void* handle, const void* bytes, std::int32_t count);
  static std::int32_t TQ_ABI purge(void* handle);

  static const ChannelOps table;

  emulator::Device device_;
  std::string pending_;
  std::size_t next_ = 0;
};

}  // namespace emulated

#endif  // TQ4715_TESTS_EMULATED_CHANNEL_H
