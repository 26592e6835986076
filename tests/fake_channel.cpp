#include "tests/fake_channel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake {

// The handle every call must carry is the channel's own address; the table is the same for
// every channel.
const ChannelOps FakeChannel::table = {&FakeChannel::open, &FakeChannel::close, &FakeChannel::read,
                                       &FakeChannel::write, &FakeChannel::purge};

Call opened() { return {Op::open, {}, 0}; }
Call closed() { return {Op::close, {}, 0}; }
Call purged() { return {Op::purge, {}, 0}; }
Call wrote(std::string bytes) { return {Op::write, std::move(bytes), 0}; }
Call reads(int count) { return {Op::read, {}, count}; }

std::ostream& operator<<(std::ostream& out, const Call& call) {
  switch (call.op) {
    case Op::open:
      return out << "open";
    case Op::close:
      return out << "close";
    case Op::purge:
      return out << "purge";
    case Op::read:
      return out << "read x" << call.reads;
    case Op::write:
      break;
  }
  out << "write \"";
  for (const char c : call.bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out << c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out << hex;
    }
  }
  return out << "\" (" << call.bytes.size() << " bytes)";
}

void FakeChannel::attach(DeviceRecord& record) {
  record.channel = handle();
  record.ops = &table;
}

std::vector<Call> FakeChannel::calls() const {
  std::vector<Call> folded;
  for (const Call& call : calls_) {
    if (call.op == Op::read && !folded.empty() && folded.back().op == Op::read) {
      ++folded.back().reads;
    } else {
      folded.push_back(call);
    }
  }
  return folded;
}

// A handle that is not a live channel's address stops the test at once: nothing it points to
// can be trusted.
FakeChannel& FakeChannel::from(void* handle) {
  auto* self = static_cast<FakeChannel*>(handle);
  if (self == nullptr || self->tag_ != liveTag) {
    std::fprintf(stderr, "fake channel: call with a handle that is not the record's\n");
    std::abort();
  }
  return *self;
}

void FakeChannel::record(Op op, std::string bytes) {
  check(op == Op::open ? !open_ : open_, op == Op::open ? "open while open" : "call while closed");
  calls_.push_back({op, std::move(bytes), op == Op::read ? 1 : 0});
}

void FakeChannel::check(bool condition, const char* what) {
  if (!condition) {
    violations_.emplace_back(what);
  }
}

std::int32_t TQ_ABI FakeChannel::open(void* handle, std::int32_t mode) {
  FakeChannel& self = from(handle);
  self.record(Op::open);
  self.check(mode == 0, "open with a mode other than 0");
  self.open_ = self.openResult_ >= 0;
  return self.openResult_;
}

std::int32_t TQ_ABI FakeChannel::close(void* handle) {
  FakeChannel& self = from(handle);
  self.record(Op::close);
  self.open_ = false;
  return 0;
}

std::int32_t TQ_ABI FakeChannel::read(void* handle, void* byte, std::int32_t count,
                                      std::int32_t timeout) {
  FakeChannel& self = from(handle);
  self.record(Op::read);
  self.check(count == 1, "read of a count other than 1");
  self.check(timeout == 10, "read with a timeout other than 10");
  if (self.served_ < self.script_.size()) {
    *static_cast<char*>(byte) = self.script_[self.served_++];
    return 1;
  }
  if (self.exhaustedResult_ == 2) {
    *static_cast<char*>(byte) = 'p';  // a byte that must not be taken as an answer
  }
  return self.exhaustedResult_;
}

std::int32_t TQ_ABI FakeChannel::write(void* handle, const void* bytes, std::int32_t count) {
  FakeChannel& self = from(handle);
  self.check(count >= 0, "write of a negative count");
  self.record(Op::write,
              std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(count)));
  return count;
}

std::int32_t TQ_ABI FakeChannel::purge(void* handle) {
  FakeChannel& self = from(handle);
  self.record(Op::purge);
  return 0;
}

}  // namespace fake
