/*
 * Callbacks behind a channel table, where the opaque handle is the ArrayChannel itself. Its read
 * position is the only state they change: open rewinds it and each successful read moves it on by
 * one byte.
 */
#include "bench/array_channel.h"

namespace bench {

const ChannelOps ArrayChannel::table = {&ArrayChannel::open, &ArrayChannel::close,
                                        &ArrayChannel::read, &ArrayChannel::write,
                                        &ArrayChannel::purge};

std::int32_t TQ_ABI ArrayChannel::open(void* handle, std::int32_t /*mode*/) {
  static_cast<ArrayChannel*>(handle)->next_ = 0;
  return 0;
}

std::int32_t TQ_ABI ArrayChannel::close(void* /*handle*/) { return 0; }

std::int32_t TQ_ABI ArrayChannel::read(void* handle, void* byte, std::int32_t /*count*/,
                                       std::int32_t /*timeout*/) {
  auto& self = *static_cast<ArrayChannel*>(handle);
  // Once the replies run out, reads return 0 and leave the caller's byte untouched until open
  // rewinds.
  if (self.next_ >= self.replies_.size()) {
    return 0;
  }
  *static_cast<char*>(byte) = self.replies_[self.next_++];
  return 1;
}

std::int32_t TQ_ABI ArrayChannel::write(void* /*handle*/, const void* /*bytes*/,
                                        std::int32_t count) {
  return count;
}

std::int32_t TQ_ABI ArrayChannel::purge(void* /*handle*/) { return 0; }

}  // namespace bench
