// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Bytes in quotes for a person: printable ASCII as it is, everything else (and the quote and
// backslash themselves) as an escape, so the text shows exactly what went by. The emulator's
// log and the words on what a card cannot hold use it.
#ifndef TQ4715_CARD_QUOTED_H
#define TQ4715_CARD_QUOTED_H

#include <string>
#include <string_view>

namespace card {

// "\"12\\x1b\"" for the bytes 31 32 1B.
std::string quoted(std::string_view bytes);

}  // namespace card

#endif  // TQ4715_CARD_QUOTED_H
