// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/host_text.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "capture/redaction.h"

namespace conform {
namespace {

// More than this many track characters, digits or hex pairs in a run may be card data.
constexpr std::size_t mostUnmasked = 3;
constexpr std::string_view separators = " \t,-._/";

bool isTrack(char c) { return c >= '0' && c <= '>'; }
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isData(char c) { return isTrack(c) || isHex(c); }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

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

// The length of a "0x" or "\x" before a hex digit at `at`, or 0.
std::size_t prefixAt(const std::string& text, std::size_t at) {
  const bool prefix = at + 2 < text.size() && (text[at] == '0' || text[at] == '\\') &&
                      (text[at + 1] == 'x' || text[at + 1] == 'X') && isHex(text[at + 2]);
  return prefix ? 2 : 0;
}

// A word of data at `at` (after its prefix): its end, and how many characters or hex pairs
// it holds; 0 units when it is no such word (letters only, or part of a longer word).
std::size_t tokenAt(const std::string& text, std::size_t at, std::size_t& units) {
  std::size_t end = at;
  bool digit = false;
  bool letter = false;
  while (end < text.size() && isData(text[end])) {
    digit = digit || isTrack(text[end]);
    letter = letter || !isTrack(text[end]);
    ++end;
  }
  const bool bounded = end == text.size() || !isWordChar(text[end]);
  units = !bounded || !digit || end == at ? 0 : letter ? (end - at + 1) / 2 : end - at;
  return end;
}

// Runs of data words apart by one separator or a hex prefix, masked when they hold more than
// 3 units in all.
void maskSpacedRuns(std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    if (at > 0 && isWordChar(text[at - 1])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    std::size_t units = 0;
    std::size_t end = at;
    for (;;) {
      std::size_t next = end;
      if (next > start && next < text.size() && separators.find(text[next]) != std::string::npos) {
        ++next;
      }
      next += prefixAt(text, next);
      std::size_t tokenUnits = 0;
      const std::size_t tokenEnd = tokenAt(text, next, tokenUnits);
      if (tokenUnits == 0) {
        break;
      }
      units += tokenUnits;
      end = tokenEnd;
    }
    if (units > mostUnmasked) {
      text.replace(start, end - start, capture::masked(text.substr(start, end - start)));
    }
    at = end > start ? end : start + 1;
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
  maskSpacedRuns(masked);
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
