// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "encoding/verified_write.h"

#include <algorithm>

#include "encoding/track_text.h"
#include "encoding/verdict.h"
#include "session/results.h"

namespace encoding {
namespace {

// The plug-in stores at most this many bytes of a read.
constexpr std::size_t readBuffer = 200;

// "1 character", "4 characters".
std::string characters(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " character" : " characters");
}

// Where one track's read-back first differs, or "".
std::string trackDifference(int track, std::string_view expected, std::string_view got) {
  if (expected == got) {
    return "";
  }
  // The four-iterator mismatch stops at the end of the shorter text, so a length difference alone
  // also gives a place: "1234" read back as "12" differs at place 3, and so does "12" read back as
  // "1234". Only places and lengths go into the message.
  const auto [wanted, found] =
      std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
  const auto place = static_cast<std::size_t>(wanted - expected.begin()) + 1;
  return "track " + std::to_string(track) + " differs from what was written at place " +
         std::to_string(place) + " (it reads back " + characters(got.size()) + ", " +
         std::to_string(expected.size()) + (expected.size() == 1 ? " was" : " were") + " written)";
}

std::string joined(const std::string& first, const std::string& second) {
  // Puts "; " between the two only when both hold text; two empty strings give "", which the
  // callers take as no difference.
  return first.empty() ? second : second.empty() ? first : first + "; " + second;
}

// "track 2", "track 3", "tracks 2 and 3": what a selector reads.
std::string tracksOf(std::int16_t track) {
  return track == trackBoth ? "tracks 2 and 3" : "track " + std::to_string(track);
}

// Reads the card back and compares it with what the write should have left.
void verify(DeviceRecord& record, const WritePlan& plan, std::string_view trackTwoBefore,
            const WriteEvents& events, WriteResult& result) {
  const ReadBack back = readTrack(record, plan.track);
  if (const std::string by = events.interruption(); back.code < 0 && !by.empty()) {
    // Not read back at all: the interruption ended the read, not the card.
    result.verdict = Verdict::unchecked;
    result.why = "the read-back was interrupted by " + by;
    return;
  }
  if (back.code < 0) {
    result.verdict = Verdict::unreadable;
    result.why = tracksOf(plan.track) +
                 " could not be read back: " + session::describe(back.code, true).text;
    return;
  }
  if (trackThreeUnread(plan.track, back.data)) {
    result.verdict = Verdict::unreadable;
    result.why = "track 3 could not be read back";
    return;
  }
  result.why = readBackDifference(
      plan.track, expectedReadBack(plan.track, plan.text, trackTwoBefore), back.data);
  result.verdict = result.why.empty() ? Verdict::verified : Verdict::differs;
}

}  // namespace

ReadBack readTrack(DeviceRecord& record, std::int16_t track) {
  unsigned char buffer[readBuffer] = {};
  ReadBack back;
  back.code = record.readCard(&record, buffer, track);
  if (back.code >= 0) {
    // The explicit length keeps zero bytes, which verify needs to find unreadMark at the end. The
    // count is capped at the buffer, so a code of 250 copies 200 bytes while back.code still says
    // 250.
    back.data.assign(reinterpret_cast<const char*>(buffer),
                     std::min(static_cast<std::size_t>(back.code), readBuffer));
  }
  return back;
}

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::verified:
      return "verified";
    case Verdict::differs:
      return "differs";
    case Verdict::unreadable:
      return "unreadable";
    case Verdict::unchecked:
      // Leaves the switch for the final return, which also serves a value outside the enum. Having
      // no default lets the compiler warn when a new verdict is not handled.
      break;
  }
  return "not checked";
}

std::string expectedReadBack(std::int16_t track, std::string_view text,
                             std::string_view trackTwoBefore) {
  // For "|5678" on a card whose track 2 held "1234", the expected read-back is "1234|5678"; the
  // separator comes from the text itself.
  if (leavesTrackTwo(track, text)) {
    return std::string(trackTwoBefore) + std::string(text);
  }
  return std::string(text);
}

std::string readBackDifference(std::int16_t track, std::string_view expected,
                               std::string_view got) {
  if (track != trackBoth) {
    return trackDifference(track, expected, got);
  }
  // Both sides are split at their first separator and compared track by track, so a longer or
  // shorter track 2 does not shift the places given for track 3. "1234|5678" read back as
  // "1234|5670" differs in track 3 at place 4 only.
  const std::size_t wanted = expected.find(trackSeparator);
  const std::size_t found = got.find(trackSeparator);
  if (found == std::string_view::npos) {
    return "the read-back holds no boundary between the tracks";
  }
  return joined(trackDifference(2, expected.substr(0, wanted), got.substr(0, found)),
                trackDifference(3, expected.substr(wanted + 1), got.substr(found + 1)));
}

std::string swipeWords(const SwipeRequest& request) {
  switch (request.swipe) {
    case Swipe::toWrite:
      return "swipe a card to write";
    case Swipe::toWriteAgain:
      return "swipe the card again to write it";
    case Swipe::toRetry:
      return "swipe the card again to write it (attempt " + std::to_string(request.attempt) +
             " of " + std::to_string(request.attempts) + ")";
    case Swipe::toReadBack:
      break;
  }
  return "swipe the card again to read it back";
}

WriteResult writeVerified(DeviceRecord& record, const WritePlan& plan, WriteEvents& events) {
  // Retries come on top of the first write: 2 retries allow 3 attempts.
  const int attempts = plan.retries + 1;
  events.swipe({Swipe::toWrite, 1, attempts});
  std::string trackTwoBefore;
  // The swipe just announced is used up by this read, so another is asked for before the write.
  // Without verify nothing is compared and the extra swipe is spared. It must happen before the
  // loop, while the card has not yet been written.
  if (plan.verify && leavesTrackTwo(plan.track, plan.text)) {
    // Track 2 keeps what it holds: what it held is what it must read back.
    trackTwoBefore = readTrack(record, trackTwo).data;
    events.swipe({Swipe::toWriteAgain, 1, attempts});
  }
  WriteResult result;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (attempt > 1) {
      events.swipe({Swipe::toRetry, attempt, attempts});
    }
    // Each attempt starts from a fresh result, so the verdict and reason of an earlier one cannot
    // linger when this write fails.
    result = WriteResult{};
    result.attempts = attempt;
    result.readBack = plan.verify;
    std::string text = plan.text;  // the plug-in takes a char*, and may not keep it intact
    result.code = record.writeCard(&record, text.data(), plan.track);
    // Asked before the read-back, so an interrupted run does not ask for another swipe. The
    // verdict stays unchecked, so with verify on, done() is false even though the write succeeded.
    // A failed write keeps its code and gets no reason here.
    if (const std::string by = events.interruption(); !by.empty()) {
      if (result.code >= 0 && plan.verify) {
        result.why = "the card was not read back: interrupted by " + by;
      }
      events.attempted(result);
      return result;
    }
    // A failed write skips the read-back; its negative code alone keeps done() false and leads to
    // the next attempt.
    if (result.code >= 0 && plan.verify) {
      events.swipe({Swipe::toReadBack, attempt, attempts});
      verify(record, plan, trackTwoBefore, events, result);
    }
    events.attempted(result);
    // The interruption is asked for again because it may have come during the read-back or while
    // attempted() ran; no further swipe is then requested.
    if (!events.interruption().empty() || result.done()) {
      return result;
    }
  }
  // Reached once the attempts are used up: the caller gets the last attempt's result, with its own
  // code, verdict and reason.
  return result;
}

}  // namespace encoding
