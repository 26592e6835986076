// A channel that passes every operation on to another and prints it as it happens:
// operation, arguments, bytes in hex and as text, result, and the time since the start.
#ifndef TQ4715_HOST_TRACE_CHANNEL_H
#define TQ4715_HOST_TRACE_CHANNEL_H

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "plugin/channel_ops.h"

namespace host {

class TraceChannel {
 public:
  TraceChannel(const ChannelOps* inner, void* innerHandle, std::FILE* out)
      : inner_(inner), innerHandle_(innerHandle), out_(out) {}

  static const ChannelOps table;
  void* handle() { return this; }

 private:
  static std::int32_t TQ_ABI open(void* handle, std::int32_t mode);
  static std::int32_t TQ_ABI close(void* handle);
  static std::int32_t TQ_ABI read(void* handle, void* bytes, std::int32_t count,
                                  std::int32_t timeout);
  static std::int32_t TQ_ABI write(void* handle, const void* bytes, std::int32_t count);
  static std::int32_t TQ_ABI purge(void* handle);

  void print(const char* operation, const std::string& detail, std::int32_t result) const;

  const ChannelOps* inner_;
  void* innerHandle_;
  std::FILE* out_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace host

#endif  // TQ4715_HOST_TRACE_CHANNEL_H
