// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What msf-conform masks in a host's words before any report shows them. Two rules, both on
// the text as it came:
//  - whatever could be card data: every run of more than 3 track characters, together, and
//    every run of more than 3 digits or hex pairs spelt apart by characters that are neither
//    letters nor digits (spaces of any kind, tabs, line breaks, punctuation, symbols), each
//    with or without a prefix or suffix ("0x", "\x", "\u", "&#x", "U+", a trailing "h");
//    fullwidth and other Unicode digits count as digits;
//  - the card data the kit serves, wherever its bytes stand, in any of these spellings: the
//    characters themselves, each byte as a hex, decimal, octal or binary number, hex pairs
//    together, or base64 (any alignment, any line breaks), with any separators between the
//    bytes: every stretch of 4 or more of its characters in a row is masked.
// A masked digit shows as "0" and a masked letter as "X"; every other character stays.
#ifndef TQ4715_CONFORM_MASKING_H
#define TQ4715_CONFORM_MASKING_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace conform {

// The texts the kit serves and asks a host to write, each as the card holds it.
using CardData = std::vector<std::string>;

// Both rules.
std::string maskedHostText(std::string_view text, const CardData& card);

// The second rule alone, for the kit's own words around a host's: they hold numbers of their
// own (seconds, counts, process ids) that are no card data.
std::string maskedCardData(std::string_view text, const CardData& card);

// The length of the valid UTF-8 sequence at `at` (1 for an ASCII byte), or 0.
std::size_t utf8Length(std::string_view text, std::size_t at);

}  // namespace conform

#endif  // TQ4715_CONFORM_MASKING_H
