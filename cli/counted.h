// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A number of things in words, singular or plural as the number asks: "1 byte", "2 bytes".
// Header-only, so that the portable libraries (the capture's, the replay's) take it too.
#ifndef TQ4715_CLI_COUNTED_H
#define TQ4715_CLI_COUNTED_H

#include <cstddef>
#include <string>

namespace cli {

// noun is the singular; the plural adds "s".
inline std::string counted(std::size_t number, const char* noun) {
  return std::to_string(number) + " " + noun + (number == 1 ? "" : "s");
}

}  // namespace cli

#endif  // TQ4715_CLI_COUNTED_H
