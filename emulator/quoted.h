// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Bytes in quotes for a person: printable ASCII as it is, everything else (and the quote and
// backslash themselves) as an escape, so the text shows exactly what went by. The emulator's
// log and its words on what a card cannot hold use it.
#ifndef TQ4715_EMULATOR_QUOTED_H
#define TQ4715_EMULATOR_QUOTED_H

#include <string>
#include <string_view>

namespace emulator {

// "\"12\\x1b\"" for the bytes 31 32 1B.
std::string quoted(std::string_view bytes);
// Both tracks in the host's notation, "\"12|34\"": a "|" within a track's data is shown as
// \x7c, so that the one bare "|" is where the tracks part.
std::string quotedTracks(std::string_view track2, std::string_view track3);

}  // namespace emulator

#endif  // TQ4715_EMULATOR_QUOTED_H
