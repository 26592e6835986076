// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/quoted.h"

#include <cstdio>

namespace emulator {
namespace {

// The bytes as they show between quotes, `bar` among those escaped (0: none).
std::string escaped(std::string_view bytes, char bar = 0) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F && c != bar) {
      text += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    }
  }
  return text;
}

}  // namespace

std::string quoted(std::string_view bytes) { return '"' + escaped(bytes) + '"'; }

std::string quotedTracks(std::string_view track2, std::string_view track3) {
  return '"' + escaped(track2, '|') + '|' + escaped(track3, '|') + '"';
}

}  // namespace emulator
