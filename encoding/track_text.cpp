// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "encoding/track_text.h"

#include <charconv>

#include "card/track_format.h"
#include "cli/bytes_text.h"

namespace encoding {
namespace {

// Pairs a byte with the clause that ends the refusal in framingFault, so refusing one more byte
// takes only a new row in the table below.
struct Framing {
  char byte;
  const char* why;
};

// The device's own bytes: inside track data they do not come back as they went.
constexpr Framing framing[] = {
    {'\x1b', "the device takes it for the start of a command"},
    {'s', "it is dropped from the data read back"},
    {'?', "the device takes it for the end of the data"},
    {'A', "the device takes it for the boundary between the tracks"},
};

// Turns a zero-based index into the place a person counts from 1: index 0 reads "at place 1".
std::string place(std::size_t at) { return "at place " + std::to_string(at + 1); }

// Appended piece by piece: g++ 12 -O3 warns (-Wrestrict) on "\"" + std::string.
std::string shown(char byte) {
  std::string text = "\"";
  text += cli::printable(std::string_view(&byte, 1));
  text += '"';
  return text;
}

// Reports only the leftmost framing byte, because the outer loop walks the text and the inner one
// the table: "12?s" is refused for "?" at place 3, and the "s" is not mentioned.
std::string framingFault(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const Framing& f : framing) {
      if (text[at] == f.byte) {
        return shown(f.byte) + " " + place(at) + " cannot be written: " + f.why;
      }
    }
  }
  return "";
}

std::string separatorFault(std::int16_t track, std::string_view text) {
  const std::size_t first = text.find(trackSeparator);
  if (track != trackBoth && first != std::string_view::npos) {
    return "\"|\" " + place(first) + " cannot be written to one track: it reads back as the " +
           "boundary between the tracks";
  }
  // With no first separator the search is skipped and npos carried over, since npos + 1 would wrap
  // to 0. For "12|34|5" the first is at index 2 and the second at index 5, shown as place 6.
  const std::size_t second =
      first == std::string_view::npos ? first : text.find(trackSeparator, first + 1);
  if (track == trackBoth && second != std::string_view::npos) {
    return "a second \"|\" " + place(second) + " cannot be written: the first one separates the " +
           "tracks, and this one would read back as a boundary too";
  }
  return "";
}

}  // namespace

std::optional<std::int16_t> parseTrack(std::string_view word) {
  std::int16_t value = 0;
  const char* end = word.data() + word.size();
  const auto [stop, error] = std::from_chars(word.data(), end, value);
  // from_chars stops quietly at the first character it cannot use, so comparing stop with end is
  // what rejects "23x". "40000" fails as out of range for 16 bits; a leading space or "+" is
  // rejected too, while "-1" passes.
  if (word.empty() || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

std::string unsendable(std::int16_t track, std::string_view text) {
  if (track != trackTwo && track != trackThree && track != trackBoth) {
    return "";
  }
  // Framing bytes come first, so a misplaced separator is named only when the text holds none of
  // them.
  if (std::string fault = framingFault(text); !fault.empty()) {
    return fault;
  }
  return separatorFault(track, text);
}

std::string cardMisfit(std::int16_t track, std::string_view text) {
  if (track == trackTwo || track == trackThree) {
    return card::tracksMisfit(track == trackTwo ? std::optional(text) : std::nullopt,
                              track == trackThree ? std::optional(text) : std::nullopt, false);
  }
  if (track != trackBoth) {
    return "";
  }
  // "1234|5678" is checked as "1234" and "5678". Without a separator, substr(0, npos) takes the
  // whole text as track 2, and track 3 is passed as absent rather than empty.
  const std::size_t bar = text.find(trackSeparator);
  return card::tracksMisfit(
      text.substr(0, bar),
      bar == std::string_view::npos ? std::nullopt : std::optional(text.substr(bar + 1)), false);
}

bool leavesTrackTwo(std::int16_t track, std::string_view text) {
  // The empty() test must come first, as front() on an empty view is undefined. A lone "|" counts
  // as well.
  return track == trackBoth && !text.empty() && text.front() == trackSeparator;
}

std::string emptyTrackTwo(std::int16_t track, std::string_view text) {
  if (!leavesTrackTwo(track, text)) {
    return "";
  }
  return "track 2's text is empty, so the device writes track 3 alone and track 2 keeps what it "
         "holds; write 2 \"\" blanks track 2";
}

}  // namespace encoding
