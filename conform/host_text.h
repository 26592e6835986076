// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A host's own words as msf-conform quotes them in its reports: card data masked as
// masking.h says, then bytes that are not readable UTF-8 text shown as \xNN, so that a message
// in another 8-bit encoding, or a control byte, reaches the table, JSON and JUnit as it came.
#ifndef TQ4715_CONFORM_HOST_TEXT_H
#define TQ4715_CONFORM_HOST_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "conform/masking.h"

namespace conform {

// The text masked, then made readable, and cut to `most` bytes with "..." after them when
// it is longer.
std::string quotedHostText(std::string_view text, const CardData& card, std::size_t most);

// Valid UTF-8 as it is, every other byte and every control byte as \xNN.
std::string readableBytes(std::string_view text);

// The last line of the text, without its line break.
std::string lastLine(std::string text);

}  // namespace conform

#endif  // TQ4715_CONFORM_HOST_TEXT_H
