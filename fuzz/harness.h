// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What both fuzzers share: the input's layout, and a channel that checks, on every call and
// at the end of a transaction, the rules every transaction must keep. A broken rule aborts,
// which the fuzzer reports as a finding.
//
// Input layout: [0] selector choice (0: 2, 1: 3, 2: 23, 3: bytes 1-2 as a raw 16-bit value)
// [1-2] raw selector  [3] open (0: 0, 1: -1, 2: 5)  [4-5] read that fails (LE, 0xFFFF none)
// [6] how it fails (0: 0, 1: -1, 2: 2)  then, for a write, the string up to a NUL byte, and
// the device's reply bytes. Reads after the replies time out.
#ifndef TQ4715_FUZZ_HARNESS_H
#define TQ4715_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/channel_table.h"

namespace fuzz {

struct Input {
  std::int16_t track = 0;
  std::int32_t openResult = 0;
  std::size_t failingRead = SIZE_MAX;
  std::int32_t failure = 0;
  std::string text;
  std::string replies;
};

Input decode(const std::uint8_t* data, std::size_t size, bool withText);

bool validTrack(std::int16_t track);

// Stops the run with a message: a rule was broken.
[[noreturn]] void broken(const char* rule);
inline void require(bool condition, const char* rule) {
  if (!condition) {
    broken(rule);
  }
}

class CheckedChannel {
 public:
  CheckedChannel(const Input& input, bool reading) : input_(input), reading_(reading) {}
  CheckedChannel(const CheckedChannel&) = delete;
  CheckedChannel& operator=(const CheckedChannel&) = delete;

  void attach(DeviceRecord& record);
  // The rules for the whole transaction, given its result.
  void finish(std::int16_t result) const;

  // Every call with its arguments ("write " and the bytes for a write), to compare two runs
  // of one input and to see what was sent.
  [[nodiscard]] const std::vector<std::string>& log() const { return log_; }

  // The channel's operations, reached through session::ChannelTable.
  std::int32_t open(std::int32_t mode);
  std::int32_t close();
  std::int32_t read(void* byte, std::int32_t count, std::int32_t timeout);
  std::int32_t write(const void* bytes, std::int32_t count);
  std::int32_t purge();

 private:
  // The plug-in must hand back the handle it was given: this very channel.
  CheckedChannel& checked();
  // Each call but open: the channel must be open and not yet closed.
  void call(const std::string& entry);

  const Input& input_;
  bool reading_;
  std::vector<std::string> log_;
  bool opened_ = false;
  int closes_ = 0;
  int purges_ = 0;
  std::size_t reads_ = 0;
  bool lastWasEndOfData_ = false;
};

}  // namespace fuzz

#endif  // TQ4715_FUZZ_HARNESS_H
