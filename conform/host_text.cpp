// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/host_text.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "capture/redaction.h"

namespace conform {
namespace {

// More than this many track characters in a run may be card data.
constexpr std::size_t mostUnmasked = 3;

bool isTrack(char c) { return c >= '0' && c <= '>'; }

// Every run of 4 or more track characters, wherever it stands.
void maskTrackRuns(std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && isTrack(text[end])) {
      ++end;
    }
    if (end - at > mostUnmasked) {
      text.replace(at, end - at, capture::masked(text.substr(at, end - at)));
    }
    at = end > at ? end : at + 1;
  }
}

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8At(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0                 ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
  if (length == 0 || at + length > text.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      return 0;
    }
  }
  const unsigned char second = byte(at + 1);
  const bool overlong = (lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90);
  const bool beyond = (lead == 0xED && second >= 0xA0) || (lead == 0xF4 && second >= 0x90);
  return overlong || beyond ? 0 : length;
}

}  // namespace

std::string readableBytes(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[at++];
      continue;
    }
    if (const std::size_t length = utf8At(text, at); length > 0) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    out += escaped;
    ++at;
  }
  return out;
}

std::string quotedHostText(const std::string& text) {
  std::string masked = text;
  maskTrackRuns(masked);
  return readableBytes(masked);
}

std::string lastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  const std::size_t newline = text.find_last_of('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

}  // namespace conform
