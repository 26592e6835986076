// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A write that can be trusted: the plug-in's write, then a read of the same selector compared
// with what was written, and further attempts after a failed write or read-back. A device
// may answer a write with success and leave the card holding something else (a card of the
// wrong coercivity, a swipe too fast), which only the read-back shows.
#ifndef TQ4715_ENCODING_VERIFIED_WRITE_H
#define TQ4715_ENCODING_VERIFIED_WRITE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/device_record.h"

namespace encoding {

// The card's data as the plug-in read it, or "" when it failed; the result code.
struct ReadBack {
  std::int16_t code = 0;
  std::string data;
};
ReadBack readTrack(DeviceRecord& record, std::int16_t track);

enum class Verdict : std::uint8_t {
  unchecked,   // not read back: no --verify, or the write itself failed
  verified,    // read back equal, track by track
  differs,     // read back, and a track holds something else
  unreadable,  // the read-back failed
};

// "not checked", "verified", "differs", "unreadable": the words of the JSON output.
const char* verdictName(Verdict verdict);

// The most writes again after a failed one that a caller may ask for (msf-host's --retries, the
// station's "retries").
inline constexpr int mostRetries = 10;

struct WritePlan {
  std::int16_t track = 0;
  std::string text;
  bool verify = false;
  int retries = 0;
};

struct WriteResult {
  std::int16_t code = 0;  // the last write's result code
  Verdict verdict = Verdict::unchecked;
  std::string why;  // differs or unreadable: which track, where, never the data
  int attempts = 0;
  bool readBack = false;  // the plan asked for a read-back
  // Written, and when a read-back was asked for, read back equal: a write whose read-back a
  // signal cut short, or never began, is not done.
  [[nodiscard]] bool done() const {
    return code >= 0 && (readBack ? verdict == Verdict::verified : verdict == Verdict::unchecked);
  }
};

// The swipes a write waits for, in the order they come.
enum class Swipe : std::uint8_t {
  toWrite,       // the card's first: "swipe a card to write"
  toWriteAgain,  // after track 2 was read first (a write that leaves it as it is)
  toRetry,       // a further attempt after a failed write or read-back
  toReadBack,    // the written card, read back to compare
};

struct SwipeRequest {
  Swipe swipe = Swipe::toWrite;
  int attempt = 1;   // of attempts, from 1
  int attempts = 1;  // the plan's retries + 1
};

// A person's words for it, e.g. "swipe the card again to write it (attempt 2 of 3)".
std::string swipeWords(const SwipeRequest& request);

// What a verified write tells its caller, who shows it (or not) and says whether it must stop.
class WriteEvents {
 public:
  WriteEvents() = default;
  virtual ~WriteEvents() = default;
  WriteEvents(const WriteEvents&) = delete;
  WriteEvents& operator=(const WriteEvents&) = delete;
  WriteEvents(WriteEvents&&) = delete;
  WriteEvents& operator=(WriteEvents&&) = delete;

  // The device waits for this swipe.
  virtual void swipe(const SwipeRequest& request) = 0;
  // One attempt ended: its write's code and, when it was read back, the verdict and why.
  virtual void attempted(const WriteResult& attempt) { static_cast<void>(attempt); }
  // What interrupted the program or cancelled the write ("SIGINT", ...), "" while nothing
  // has: asked after each call to the device, and the write stops at once when it is not "".
  [[nodiscard]] virtual std::string interruption() const = 0;
};

// Writes plan.text, reads it back when plan.verify, and writes again up to plan.retries times
// while either fails, stopping at once when events tell of an interruption. A write of both
// tracks with an empty track 2 leaves track 2 as it is, so track 2 is read first and compared
// with what it held.
WriteResult writeVerified(DeviceRecord& record, const WritePlan& plan, WriteEvents& events);

// What a read of the selector gives back after a successful write of text: the text itself,
// or for "|TRACK3" track 2's data from before followed by it.
std::string expectedReadBack(std::int16_t track, std::string_view text,
                             std::string_view trackTwoBefore);

// Where the read-back differs from what was expected, track by track, e.g. "track 2 differs
// from what was written at place 5 (it reads back 12 characters, 12 were written)"; "" when
// equal. Never the data.
std::string readBackDifference(std::int16_t track, std::string_view expected, std::string_view got);

}  // namespace encoding

#endif  // TQ4715_ENCODING_VERIFIED_WRITE_H
