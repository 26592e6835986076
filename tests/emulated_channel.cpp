#include "tests/emulated_channel.h"

#include <string_view>

namespace emulated {
namespace {

Channel& from(void* handle) { return *static_cast<Channel*>(handle); }

}  // namespace

const ChannelOps Channel::table = {&Channel::open, &Channel::close, &Channel::read, &Channel::write,
                                   &Channel::purge};

void Channel::attach(DeviceRecord& record) {
  record.channel = this;
  record.ops = &table;
}

std::int32_t TQ_ABI Channel::open(void* /*handle*/, std::int32_t /*mode*/) { return 0; }

std::int32_t TQ_ABI Channel::close(void* /*handle*/) { return 0; }

std::int32_t TQ_ABI Channel::read(void* handle, void* byte, std::int32_t /*count*/,
                                  std::int32_t /*timeout*/) {
  Channel& self = from(handle);
  if (self.next_ >= self.pending_.size()) {
    return 0;
  }
  *static_cast<char*>(byte) = self.pending_[self.next_++];
  return 1;
}

std::int32_t TQ_ABI Channel::write(void* handle, const void* bytes, std::int32_t count) {
  Channel& self = from(handle);
  self.pending_.erase(0, self.next_);
  self.next_ = 0;
  self.pending_ += self.device_.receive(
      std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(count)));
  return count;
}

std::int32_t TQ_ABI Channel::purge(void* handle) {
  Channel& self = from(handle);
  self.pending_.clear();
  self.next_ = 0;
  return 0;
}

}  // namespace emulated
