// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Bytes in quotes for a person: printable ASCII as it is, everything else (and the quote and
// backslash themselves) as an escape, so the text shows exactly what went by and a message
// stays one line. The emulator's log, its words on what a card cannot hold, and the paths in
// both programs' messages use it. Header-only, so that the portable libraries (the capture's,
// the emulated device's) take it too.
#ifndef TQ4715_CLI_QUOTED_H
#define TQ4715_CLI_QUOTED_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace cli {

// The bytes as they show between quotes, `bar` among those escaped (0: none).
inline std::string escaped(std::string_view bytes, char bar = 0) {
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

// "\"12\\x1b\"" for the bytes 31 32 1B.
inline std::string quoted(std::string_view bytes) { return '"' + escaped(bytes) + '"'; }

// Both tracks in the host's notation, "\"12|34\"": a "|" within a track's data is shown as
// \x7c, so that the one bare "|" is where the tracks part.
inline std::string quotedTracks(std::string_view track2, std::string_view track3) {
  return '"' + escaped(track2, '|') + '|' + escaped(track3, '|') + '"';
}

// A path as a message names it: as it is, unless it holds a control character (a line break
// would split the message) or a quote, when it is quoted as above. Other bytes, a Windows
// path's backslashes and a name in UTF-8 among them, show as they are.
inline std::string shownPath(std::string_view path) {
  const bool plain = std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || byte == '"';
  });
  return plain ? std::string(path) : quoted(path);
}

}  // namespace cli

#endif  // TQ4715_CLI_QUOTED_H
