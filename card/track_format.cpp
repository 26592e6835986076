// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "card/track_format.h"

#include "card/quoted.h"

namespace card {
namespace {

// The data a host sends: the 40 and 107 characters of ISO/IEC 7811-2 less the start
// sentinel, the end sentinel and the LRC, which the device adds itself.
constexpr std::size_t trackTwoCapacity = 37;
constexpr std::size_t trackThreeCapacity = 104;

// Judges the length alone: 37 characters on track 2 give "", 38 give the message, and with lenient
// the limit is 200 for either track.
std::string tooLong(int track, std::size_t length, bool lenient) {
  const std::size_t capacity = trackCapacity(track, lenient);
  if (length <= capacity) {
    return "";
  }
  const std::string holds = lenient ? " holds at most " + std::to_string(capacity) +
                                          " bytes, even with --lenient; this text has "
                                    : " of a standard card holds " + std::to_string(capacity) +
                                          " characters of data (the device adds the sentinels "
                                          "and the LRC); this text has ";
  return "track " + std::to_string(track) + holds + std::to_string(length);
}

std::string foreignCharacter(int track, std::string_view text) {
  // Finds the first foreign character only; an empty text has none and passes.
  const std::size_t at = text.find_first_not_of(trackCharacters);
  if (at == std::string_view::npos) {
    return "";
  }
  // The index counts from 0 and the place from 1: for "12A4" the index is 2 and the message says
  // place 3.
  return "track " + std::to_string(track) + " of a standard card holds only the characters " +
         std::string(trackCharacters) + "; this text has " + quoted(text.substr(at, 1)) +
         " at place " + std::to_string(at + 1);
}

}  // namespace

std::size_t trackCapacity(int track, bool lenient) {
  if (lenient) {
    return lenientCapacity;
  }
  // Every number but 2 gets track 3's capacity, so callers must pass 2 or 3.
  return track == 2 ? trackTwoCapacity : trackThreeCapacity;
}

std::string trackMisfit(int track, std::string_view text, bool lenient) {
  std::string misfit = tooLong(track, text.size(), lenient);
  if (lenient) {
    return misfit;
  }
  const std::string foreign = foreignCharacter(track, text);
  if (!foreign.empty()) {
    // Both misfits can hold at once: 38 characters with a letter among them give the length
    // message, "; " and then the character message.
    misfit += (misfit.empty() ? "" : "; ") + foreign;
  }
  return misfit;
}

std::string tracksMisfit(std::optional<std::string_view> track2,
                         std::optional<std::string_view> track3, bool lenient) {
  // An empty text that is present is still checked, and fits; only nullopt skips the check.
  std::string misfit = track2 ? trackMisfit(2, *track2, lenient) : "";
  const std::string other = track3 ? trackMisfit(3, *track3, lenient) : "";
  if (!other.empty()) {
    misfit += (misfit.empty() ? "" : "; ") + other;
  }
  return misfit;
}

}  // namespace card
