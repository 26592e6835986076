// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Bytes shown to a person as text, with \xNN for what is not printable and \\ for a
// backslash, so the text can be turned back into the bytes. (As hex: capture::toHex.)
#ifndef TQ4715_CLI_BYTES_TEXT_H
#define TQ4715_CLI_BYTES_TEXT_H

#include <string>
#include <string_view>

namespace cli {

std::string printable(std::string_view bytes);

}  // namespace cli

#endif  // TQ4715_CLI_BYTES_TEXT_H
