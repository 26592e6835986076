/*
 * Turns raw bytes into text for display, either readable with escapes or as hex pairs parted by
 * spaces. Bytes pass through unsigned char first, so 0xE9 comes out as e9 and is not
 * sign-extended.
 */
#include "host/bytes_text.h"

#include <cstdio>

namespace host {
namespace {

std::string hexByte(unsigned char byte, const char* format) {
  char text[8];
  std::snprintf(text, sizeof text, format, byte);
  return text;
}

}  // namespace

std::string printable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Doubled, so that a backslash in the data cannot be taken for the start of an escape.
    if (c == '\\') {
      text += "\\\\";
    } else {
      text += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : hexByte(byte, "\\x%02x");
    }
  }
  return text;
}

std::string hex(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (!text.empty()) {
      text += ' ';
    }
    text += hexByte(static_cast<unsigned char>(c), "%02x");
  }
  return text;
}

}  // namespace host
