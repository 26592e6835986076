// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A write that can be trusted: the plug-in's write, then a read of the same selector compared
// with what was written, and further attempts after a failed write or read-back. A device
// may answer a write with success and leave the card holding something else (a card of the
// wrong coercivity, a swipe too fast), which only the read-back shows.
#ifndef TQ4715_ENCODING_VERIFIED_WRITE_H
#define TQ4715_ENCODING_VERIFIED_WRITE_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "plugin/device_record.h"

namespace host {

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
  [[nodiscard]] bool done() const {
    return code >= 0 && verdict != Verdict::differs && verdict != Verdict::unreadable;
  }
};

// Told before each swipe after the first that the device waits for, e.g. "swipe the card again
// to read it back"; the caller shows it on a terminal, or not at all.
using SwipePrompt = std::function<void(const std::string& request)>;

// Writes plan.text, reads it back when plan.verify, and writes again up to plan.retries times
// while either fails, stopping at once when the program is interrupted. A write of both
// tracks with an empty track 2 leaves track 2 as it is, so track 2 is read first and compared
// with what it held.
WriteResult writeVerified(DeviceRecord& record, const WritePlan& plan, const SwipePrompt& prompt);

// What a read of the selector gives back after a successful write of text: the text itself,
// or for "|TRACK3" track 2's data from before followed by it.
std::string expectedReadBack(std::int16_t track, std::string_view text,
                             std::string_view trackTwoBefore);

// Where the read-back differs from what was expected, track by track, e.g. "track 2 differs
// from what was written at place 5 (it reads back 12 characters, 12 were written)"; "" when
// equal. Never the data.
std::string readBackDifference(std::int16_t track, std::string_view expected, std::string_view got);

}  // namespace host

#endif  // TQ4715_ENCODING_VERIFIED_WRITE_H
