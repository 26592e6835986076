// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A host's own words as msf-conform quotes them in its reports. The kit cannot tell what a
// host's text means, so whatever could be card data is masked: every run of 4 or more track
// characters, and every run of more than 3 digits or hex pairs spelt apart ("8 8 0 2",
// "38 38 30 32", "0x38,0x38,..."). Bytes that are not readable UTF-8 text show as \xNN, so that
// a message in another 8-bit encoding, or a control byte, reaches the table, JSON and JUnit as
// it came.
#ifndef TQ4715_CONFORM_HOST_TEXT_H
#define TQ4715_CONFORM_HOST_TEXT_H

#include <string>

namespace conform {

// The text masked, then made readable.
std::string quotedHostText(const std::string& text);

// Valid UTF-8 as it is, every other byte and every control byte as \xNN.
std::string readableBytes(const std::string& text);

// The last line of the text, without its line break.
std::string lastLine(std::string text);

}  // namespace conform

#endif  // TQ4715_CONFORM_HOST_TEXT_H
