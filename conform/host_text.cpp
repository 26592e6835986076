// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/host_text.h"

#include <algorithm>
#include <cstdio>

namespace conform {
namespace {

// The part of a host's text that is masked and quoted: a quote shows far less, and the
// masking of a longer text would take time for nothing.
constexpr std::size_t quotedWindow = 4096;

// The text made readable, up to `most` bytes; `cut` says whether some was left out.
std::string readable(std::string_view text, std::size_t most, bool& cut) {
  std::string out;
  cut = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = utf8Length(text, at);
    std::string piece;
    if (byte >= 0x20 && byte < 0x7F) {
      piece = text.substr(at, 1);
    } else if (length > 1) {
      piece = text.substr(at, length);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      piece = escaped;
    }
    if (out.size() + piece.size() > most) {
      cut = true;
      break;
    }
    out += piece;
    at += std::max<std::size_t>(length, 1);
  }
  return out;
}

}  // namespace

std::string readableBytes(std::string_view text) {
  bool cut = false;
  return readable(text, std::string::npos, cut);
}

std::string quotedHostText(std::string_view text, const CardData& card, std::size_t most) {
  const std::string_view window = text.substr(0, std::min(text.size(), quotedWindow));
  bool cut = false;
  std::string quoted = readable(maskedHostText(window, card), most, cut);
  if (cut || window.size() < text.size()) {
    quoted += "...";
  }
  return quoted;
}

std::string lastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  const std::size_t newline = text.find_last_of('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

}  // namespace conform
