// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What a standard card holds on the two tracks the device writes: track 2 up to 37 and
// track 3 up to 104 characters of data, each one of the 5-bit set "0123456789:;<=>" ("?"
// being the end mark); the device adds the start and end sentinels and the LRC, which make
// the 40 and 107 characters of the track. The emulated device refuses a write that breaks
// it, msf-host warns of one, and its encoder refuses one, in the same words.
#ifndef TQ4715_CARD_TRACK_FORMAT_H
#define TQ4715_CARD_TRACK_FORMAT_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace card {

inline constexpr std::string_view trackCharacters = "0123456789:;<=>";

// With --lenient a track holds any byte, up to this many: more than a host's read ever takes.
inline constexpr std::size_t lenientCapacity = 200;

// How many characters (lenient: bytes) track 2 or 3 holds.
std::size_t trackCapacity(int track, bool lenient);

// Why `text` cannot be held by track 2 or 3, e.g. "track 2 of a standard card holds 37
// characters of data (the device adds the sentinels and the LRC); this text has 38"; "" when
// it can.
std::string trackMisfit(int track, std::string_view text, bool lenient);

// The same for the tracks of a card or of a write, in one line joined by "; "; a track that
// is not there (nullopt) is not checked.
std::string tracksMisfit(std::optional<std::string_view> track2,
                         std::optional<std::string_view> track3, bool lenient);

}  // namespace card

#endif  // TQ4715_CARD_TRACK_FORMAT_H
