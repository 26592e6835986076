// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What msf-host accepts as a track selector and as track data, checked before any port is
// opened. The device frames its data with a few bytes of its own, so those cannot be carried
// inside a track, and "|" is the host's boundary between the two tracks.
#ifndef TQ4715_ENCODING_TRACK_TEXT_H
#define TQ4715_ENCODING_TRACK_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace encoding {

// The selectors the plug-in reads and writes, and the host's boundary between two tracks.
inline constexpr std::int16_t trackTwo = 2;
inline constexpr std::int16_t trackThree = 3;
inline constexpr std::int16_t trackBoth = 23;
inline constexpr char trackSeparator = '|';

// The selector as the plug-in takes it: any 16-bit integer, written in decimal. Values other
// than 2, 3 and 23 still pass, so that the plug-in's own refusal can be seen.
std::optional<std::int16_t> parseTrack(std::string_view word);

// Why `text` cannot be written to `track` intact, naming the byte and its place; "" when it
// can. Selectors the plug-in refuses are not checked.
std::string unsendable(std::int16_t track, std::string_view text);

// A warning when a track's text is not what a standard card holds, too long or with a
// character outside its set, in the emulated card's words; "" when it is.
std::string cardMisfit(std::int16_t track, std::string_view text);

// Whether a write of both tracks gives track 2 no text: "|5678" goes out as the very bytes
// of a write of track 3 alone, so the device leaves track 2 as it is rather than blanking it.
bool leavesTrackTwo(std::int16_t track, std::string_view text);
// The warning for such a write; "" for any other write.
std::string emptyTrackTwo(std::int16_t track, std::string_view text);

}  // namespace encoding

#endif  // TQ4715_ENCODING_TRACK_TEXT_H
