// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "cli/bytes_text.h"

#include <cstdio>

namespace cli {
namespace {

// Rewrites bytes as one line of ASCII: printable doubles each backslash, copies bytes from 0x20 to
// 0x7E and passes the rest to escaped, so a line feed becomes \x0a.
std::string escaped(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  return text;
}

}  // namespace

std::string printable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else {
      text += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : escaped(byte);
    }
  }
  return text;
}

}  // namespace cli
