// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A scripted host channel for the tests: it records every call the plug-in makes, replays a
// scripted device, and notes every call that breaks the channel's contract.
#ifndef TQ4715_TESTS_FAKE_CHANNEL_H
#define TQ4715_TESTS_FAKE_CHANNEL_H

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "session/channel_table.h"

namespace fake {

enum class Op : std::uint8_t { open, close, read, write, purge };

// One call as the test expects it. A write keeps its bytes; consecutive reads are folded
// into one entry that counts them.
struct Call {
  Op op;
  std::string bytes;
  int reads = 0;
  bool operator==(const Call&) const = default;
};

Call opened();
Call closed();
Call purged();
Call wrote(std::string bytes);
Call reads(int count);

std::ostream& operator<<(std::ostream& out, const Call& call);

class FakeChannel {
 public:
  // Makes this channel the record's: slot 1 gets the handle, slot 8 the table.
  void attach(DeviceRecord& record);

  void setOpenResult(std::int32_t result) { openResult_ = result; }
  // Bytes the device sends, one per read, in order.
  void reply(std::string_view bytes) { script_.append(bytes); }
  // What every read returns once the script is used up: 0 (timeout), -1 (failure) or 2 (a
  // result that is not 1, with a byte placed anyway).
  void setExhaustedResult(std::int32_t result) { exhaustedResult_ = result; }

  // Calls (counted from 1 over the channel's life, open included) that break the host's side
  // of the contract: call runs hook before it answers; it returns result instead of its own
  // answer (a read still places its byte); a read writes a byte past its buffer too.
  void hookAt(int call, std::function<void()> hook) {
    misbehaviours_.push_back({call, std::move(hook), false, std::nullopt});
  }
  void answerAt(int call, std::int32_t result) {
    misbehaviours_.push_back({call, {}, false, result});
  }
  void overrunAt(int call) { misbehaviours_.push_back({call, {}, true, std::nullopt}); }

  // The calls made so far, consecutive reads folded.
  [[nodiscard]] std::vector<Call> calls() const;
  // Every call that broke the contract: wrong handle, count or timeout, or a call after close.
  [[nodiscard]] const std::vector<std::string>& violations() const { return violations_; }
  [[nodiscard]] void* handle() { return this; }

  FakeChannel() = default;
  FakeChannel(const FakeChannel&) = delete;
  FakeChannel& operator=(const FakeChannel&) = delete;
  ~FakeChannel() { tag_ = 0; }

  // The channel's operations, reached through session::ChannelTable.
  std::int32_t open(std::int32_t mode);
  std::int32_t close();
  std::int32_t read(void* byte, std::int32_t count, std::int32_t timeout);
  std::int32_t write(const void* bytes, std::int32_t count);
  std::int32_t purge();

 private:
  void record(Op op, std::string bytes = {});
  void check(bool condition, const char* what);

  struct Misbehaviour {
    int call;
    std::function<void()> hook;
    bool overrun;
    std::optional<std::int32_t> result;
  };
  // The misbehaviour of the call just recorded, its hook run; null when it has none.
  const Misbehaviour* misbehaviourNow();
  static std::int32_t answer(const Misbehaviour* misbehaviour, std::int32_t own);

  static constexpr std::uint32_t liveTag = 0x7134715U;

  std::uint32_t tag_ = liveTag;

  std::int32_t openResult_ = 0;
  std::int32_t exhaustedResult_ = 0;
  std::string script_;
  std::size_t served_ = 0;
  bool open_ = false;
  std::vector<Call> calls_;
  std::vector<std::string> violations_;
  std::vector<Misbehaviour> misbehaviours_;
};

}  // namespace fake

#endif  // TQ4715_TESTS_FAKE_CHANNEL_H
