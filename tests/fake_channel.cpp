// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "tests/fake_channel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake {

// Builds the calls a test expects and answers the plug-in's calls in the device's place. Each
// operation first goes through record, which logs it and notes a call made in the wrong state,
// then through misbehaviourNow, which finds a planned deviation by the log's length. That order
// matters: looked up before the logging, a deviation would hit the following call. Finally answer
// picks the planned result or the channel's own.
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

void FakeChannel::attach(DeviceRecord& record) { session::attach(*this, record); }

std::vector<Call> FakeChannel::calls() const {
  std::vector<Call> folded;
  for (const Call& call : calls_) {
    if (call.op == Op::read && !folded.empty() && folded.back().op == Op::read) {
      // Logged reads carry a count of 1, so three in a row fold into one entry of 3, while a write
      // between them starts a new one.
      ++folded.back().reads;
    } else {
      folded.push_back(call);
    }
  }
  return folded;
}

// A handle that is not a live channel's address stops the test at once: nothing it points to
// can be trusted.
void FakeChannel::record(Op op, std::string bytes) {
  if (tag_ != liveTag) {
    std::fprintf(stderr, "fake channel: call with a handle that is not the record's\n");
    std::abort();
  }
  // A violation is only noted, and the call is still logged, so the numbers given to hookAt and
  // answerAt stay in step.
  check(op == Op::open ? !open_ : open_, op == Op::open ? "open while open" : "call while closed");
  calls_.push_back({op, std::move(bytes), op == Op::read ? 1 : 0});
}

void FakeChannel::check(bool condition, const char* what) {
  if (!condition) {
    violations_.emplace_back(what);
  }
}

const FakeChannel::Misbehaviour* FakeChannel::misbehaviourNow() {
  const auto call = static_cast<int>(calls_.size());
  for (const Misbehaviour& misbehaviour : misbehaviours_) {
    // The first entry planned for a call wins; a second one for the same number has no effect.
    if (misbehaviour.call == call) {
      if (misbehaviour.hook) {
        misbehaviour.hook();
      }
      return &misbehaviour;
    }
  }
  return nullptr;
}

std::int32_t FakeChannel::answer(const Misbehaviour* misbehaviour, std::int32_t own) {
  return misbehaviour != nullptr && misbehaviour->result ? *misbehaviour->result : own;
}

std::int32_t FakeChannel::open(std::int32_t mode) {
  record(Op::open);
  const Misbehaviour* misbehaviour = misbehaviourNow();
  check(mode == 0, "open with a mode other than 0");
  // The state follows openResult_ and not a result planned by answerAt: with answerAt(1, -1) alone
  // the caller sees a failure, yet the channel counts as open.
  open_ = openResult_ >= 0;
  return answer(misbehaviour, openResult_);
}

std::int32_t FakeChannel::close() {
  record(Op::close);
  const Misbehaviour* misbehaviour = misbehaviourNow();
  open_ = false;
  return answer(misbehaviour, 0);
}

std::int32_t FakeChannel::read(void* byte, std::int32_t count, std::int32_t timeout) {
  record(Op::read);
  const Misbehaviour* misbehaviour = misbehaviourNow();
  check(count == 1, "read of a count other than 1");
  check(timeout == 10, "read with a timeout other than 10");
  if (misbehaviour != nullptr && misbehaviour->overrun) {
    static_cast<char*>(byte)[1] = 'X';
  }
  std::int32_t own = exhaustedResult_;
  if (served_ < script_.size()) {
    *static_cast<char*>(byte) = script_[served_++];
    own = 1;
  } else if (exhaustedResult_ == 2) {
    *static_cast<char*>(byte) = 'p';  // a byte that must not be taken as an answer
  }
  // A planned result replaces only the returned number; by now the byte is placed and served_ has
  // moved on.
  return answer(misbehaviour, own);
}

std::int32_t FakeChannel::write(const void* bytes, std::int32_t count) {
  check(count >= 0, "write of a negative count");
  record(Op::write, std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(count)));
  return answer(misbehaviourNow(), count);
}

std::int32_t FakeChannel::purge() {
  record(Op::purge);
  return answer(misbehaviourNow(), 0);
}

}  // namespace fake
