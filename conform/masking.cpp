// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/masking.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace conform {
namespace {

// More than this many track characters, digits or hex pairs in a run may be card data.
constexpr std::size_t mostUnmasked = 3;
// This many of the card's characters in a row, however spelt, are masked (all of a text that
// is shorter).
constexpr std::size_t leastMatched = 4;
// Base64 of fewer characters holds fewer than leastMatched bytes.
constexpr std::size_t leastBase64 = 6;
// A number longer than this is no character.
constexpr std::size_t longestNumber = 8;

constexpr char32_t notACharacter = 0xFFFFFFFF;

// The zero of each run of ten decimal digits in Unicode (the category Nd).
constexpr std::array<char32_t, 66> unicodeZeros = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2,
    0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0};

// What a number's digits may be led by, or ended with: "0x30", "\x30", "\u0030", "\u{30}",
// "&#x30;", "U+0030", "30h".
constexpr std::array<std::u32string_view, 14> prefixes = {U"0x",   U"0X",  U"\\x{", U"\\x", U"\\X",
                                                          U"\\u{", U"\\u", U"\\U",  U"&#x", U"&#X",
                                                          U"U+",   U"u+",  U"%u",   U"%U"};
constexpr char32_t hexSuffix = 'h';

struct Point {
  char32_t code = notACharacter;  // for a byte that is not UTF-8 text
  std::size_t begin = 0;          // its bytes in the text
  std::size_t end = 0;
};

// A number of the text: its digits, and where it stands with its prefix and suffix.
struct Token {
  std::size_t first = 0;  // points, [first, last)
  std::size_t last = 0;
  std::string digits;  // as hex digits: "0"-"9" (whichever script), "a"-"f"
  bool letters = false;
  bool prefixed = false;
};

// Numbers apart by separators alone.
using Run = std::vector<Token>;

int digitValue(char32_t code) {
  if (code < 0x80) {
    return code >= '0' && code <= '9' ? static_cast<int>(code - '0') : -1;
  }
  for (const char32_t zero : unicodeZeros) {
    if (code >= zero && code < zero + 10) {
      return static_cast<int>(code - zero);
    }
  }
  // Superscript and subscript digits.
  switch (code) {
    case 0xB9:
      return 1;
    case 0xB2:
      return 2;
    case 0xB3:
      return 3;
    case 0x2070:
      return 0;
    default:
      break;
  }
  if (code >= 0x2074 && code <= 0x2079) {
    return static_cast<int>(code - 0x2070);
  }
  if (code >= 0x2080 && code <= 0x2089) {
    return static_cast<int>(code - 0x2080);
  }
  return -1;
}

bool isLetter(char32_t code) {
  return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
}
bool isWord(char32_t code) { return isLetter(code) || digitValue(code) >= 0; }
bool isTrack(char32_t code) { return (code >= '0' && code <= '>') || digitValue(code) >= 0; }

int hexValue(char32_t code) {
  if (const int digit = digitValue(code); digit >= 0) {
    return digit;
  }
  if (code >= 'a' && code <= 'f') {
    return static_cast<int>(code - 'a') + 10;
  }
  if (code >= 'A' && code <= 'F') {
    return static_cast<int>(code - 'A') + 10;
  }
  return -1;
}

std::vector<Point> pointsOf(std::string_view text) {
  std::vector<Point> points;
  points.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8Length(text, at);
    Point point{notACharacter, at, at + std::max<std::size_t>(length, 1)};
    const auto byte = [&](std::size_t i) {
      return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
    };
    if (length == 1) {
      point.code = byte(at);
    } else if (length > 1) {
      point.code = byte(at) & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i) {
        point.code = (point.code << 6) | (byte(at + i) & 0x3F);
      }
    }
    points.push_back(point);
    at = point.end;
  }
  return points;
}

std::size_t prefixAt(const std::vector<Point>& points, std::size_t at) {
  for (const std::u32string_view prefix : prefixes) {
    const std::size_t end = at + prefix.size();
    if (end >= points.size() || hexValue(points[end].code) < 0) {
      continue;
    }
    bool same = true;
    for (std::size_t i = 0; i < prefix.size() && same; ++i) {
      same = points[at + i].code == prefix[i];
    }
    if (same) {
      return prefix.size();
    }
  }
  return 0;
}

std::size_t wordEnd(const std::vector<Point>& points, std::size_t at) {
  while (at < points.size() && isWord(points[at].code)) {
    ++at;
  }
  return at;
}

// The numbers of the text, in runs apart by separators: a word of letters, or a number that
// is part of one ("x86", "2nd"), ends a run.
std::vector<Run> runsOf(const std::vector<Point>& points) {
  std::vector<Run> runs(1);
  const auto endRun = [&runs] {
    if (!runs.back().empty()) {
      runs.emplace_back();
    }
  };
  for (std::size_t at = 0; at < points.size();) {
    const std::size_t prefix = prefixAt(points, at);
    if (prefix == 0 && !isWord(points[at].code)) {
      ++at;  // a separator
      continue;
    }
    Token token{at, at + prefix, "", false, prefix > 0};
    std::size_t end = at + prefix;
    for (; end < points.size(); ++end) {
      const int value = hexValue(points[end].code);
      if (value < 0) {
        break;
      }
      token.digits += "0123456789abcdef"[value];
      token.letters = token.letters || value >= 10;
    }
    const bool suffix = !token.digits.empty() && end < points.size() &&
                        (points[end].code == hexSuffix || points[end].code == 'H') &&
                        (end + 1 == points.size() || !isWord(points[end + 1].code));
    end += suffix ? 1 : 0;
    const bool inWord = end < points.size() && isWord(points[end].code);
    const bool anyDigit = token.digits.find_first_of("0123456789") != std::string::npos;
    if (token.digits.empty() || inWord || !(anyDigit || token.prefixed)) {
      endRun();
      at = wordEnd(points, end);
      continue;
    }
    token.last = end;
    runs.back().push_back(std::move(token));
    at = end;
  }
  if (runs.back().empty()) {
    runs.pop_back();
  }
  return runs;
}

void mark(std::vector<bool>& marked, std::size_t first, std::size_t last) {
  std::fill(marked.begin() + static_cast<std::ptrdiff_t>(first),
            marked.begin() + static_cast<std::ptrdiff_t>(last), true);
}

// Every run of more than 3 track characters, wherever it stands.
void markTrackRuns(const std::vector<Point>& points, std::vector<bool>& marked) {
  for (std::size_t at = 0; at < points.size();) {
    std::size_t end = at;
    while (end < points.size() && isTrack(points[end].code)) {
      ++end;
    }
    if (end - at > mostUnmasked) {
      mark(marked, at, end);
    }
    at = std::max(end, at + 1);
  }
}

// Every run of numbers that holds more than 3 digits, or hex pairs for a number with letters.
void markSpeltRuns(const std::vector<Run>& runs, std::vector<bool>& marked) {
  for (const Run& run : runs) {
    std::size_t units = 0;
    for (const Token& token : run) {
      units += token.letters ? (token.digits.size() + 1) / 2 : token.digits.size();
    }
    if (units > mostUnmasked) {
      mark(marked, run.front().first, run.back().last);
    }
  }
}

// The positions of the stream that stand in a stretch of leastMatched or more characters in
// a row of one of the card's texts.
std::vector<bool> matched(const std::string& stream, const CardData& card) {
  std::vector<std::size_t> longest(stream.size(), 0);  // the longest match ending there
  std::vector<std::size_t> previous;
  std::vector<std::size_t> current;
  for (const std::string& text : card) {
    if (text.empty()) {
      continue;
    }
    const std::size_t least = std::min(leastMatched, text.size());
    previous.assign(text.size() + 1, 0);
    for (std::size_t i = 0; i < stream.size(); ++i) {
      current.assign(text.size() + 1, 0);
      for (std::size_t j = 0; j < text.size(); ++j) {
        if (stream[i] == text[j]) {
          current[j + 1] = previous[j] + 1;
          if (current[j + 1] >= least) {
            longest[i] = std::max(longest[i], current[j + 1]);
          }
        }
      }
      std::swap(previous, current);
    }
  }
  std::vector<bool> within(stream.size(), false);
  std::size_t reach = 0;
  for (std::size_t i = stream.size(); i-- > 0;) {
    reach = std::max(reach > 0 ? reach - 1 : 0, longest[i]);
    within[i] = reach > 0;
  }
  return within;
}

// The character a number stands for, as the card's texts hold it: a digit of any script as
// its ASCII digit.
std::optional<char> characterOf(std::uint64_t value) {
  if (value < 0x80) {
    return static_cast<char>(value);
  }
  if (const int digit = value < 0x110000 ? digitValue(static_cast<char32_t>(value)) : -1;
      digit >= 0) {
    return static_cast<char>('0' + digit);
  }
  return std::nullopt;
}

std::optional<std::string> number(const Token& token, unsigned base) {
  if (token.digits.size() > longestNumber) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char digit : token.digits) {
    const unsigned place =
        digit <= '9' ? static_cast<unsigned>(digit - '0') : static_cast<unsigned>(digit - 'a') + 10;
    if (place >= base) {
      return std::nullopt;
    }
    value = value * base + place;
  }
  const auto character = characterOf(value);
  return character ? std::optional<std::string>(std::string(1, *character)) : std::nullopt;
}

// The ways a number can spell the card's characters: as the characters themselves, as hex
// pairs, or as one character's code in base 16, 10, 8 or 2. A number that cannot be read so
// ends that reading's stream.
std::optional<std::string> asCharacters(const Token& token) { return token.digits; }
std::optional<std::string> asHexPairs(const Token& token) {
  if (token.digits.size() % 2 != 0) {
    return std::nullopt;
  }
  std::string bytes;
  for (std::size_t at = 0; at < token.digits.size(); at += 2) {
    Token pair;
    pair.digits = token.digits.substr(at, 2);
    const auto character = number(pair, 16);
    bytes += character ? *character : std::string(1, '\0');
  }
  return bytes;
}
std::optional<std::string> asHex(const Token& token) { return number(token, 16); }
std::optional<std::string> asDecimal(const Token& token) { return number(token, 10); }
std::optional<std::string> asOctal(const Token& token) { return number(token, 8); }
std::optional<std::string> asBinary(const Token& token) { return number(token, 2); }

using Reading = std::optional<std::string> (*)(const Token&);
constexpr std::array<Reading, 6> readings = {asCharacters, asHexPairs, asHex,
                                             asDecimal,    asOctal,    asBinary};

void markNumbers(const Run& run, Reading reading, const CardData& card, std::vector<bool>& marked) {
  std::string stream;
  std::vector<std::size_t> owner;  // the token of each character of the stream
  const auto match = [&] {
    const std::vector<bool> within = matched(stream, card);
    for (std::size_t i = 0; i < within.size(); ++i) {
      if (within[i]) {
        mark(marked, run[owner[i]].first, run[owner[i]].last);
      }
    }
    stream.clear();
    owner.clear();
  };
  for (std::size_t k = 0; k < run.size(); ++k) {
    const auto read = reading(run[k]);
    if (!read) {
      match();
      continue;
    }
    stream += *read;
    owner.insert(owner.end(), read->size(), k);
  }
  match();
}

int base64Value(char32_t code) {
  if (code >= 'A' && code <= 'Z') {
    return static_cast<int>(code - 'A');
  }
  if (code >= 'a' && code <= 'z') {
    return static_cast<int>(code - 'a') + 26;
  }
  if (code >= '0' && code <= '9') {
    return static_cast<int>(code - '0') + 52;
  }
  if (code == '+' || code == '-') {
    return 62;
  }
  return code == '/' || code == '_' ? 63 : -1;
}

bool isSpace(char32_t code) { return code == ' ' || code == '\t' || code == '\r' || code == '\n'; }

// Base64 characters read from `offset` on: each byte, and the first of the two characters
// that hold it.
void markBase64At(const std::vector<int>& values, const std::vector<std::size_t>& at,
                  std::size_t offset, const CardData& card, std::vector<bool>& marked) {
  std::string bytes;
  std::vector<std::size_t> from;
  for (std::size_t group = offset; group + 1 < values.size(); group += 4) {
    const auto value = [&](std::size_t i) { return static_cast<unsigned>(values[group + i]); };
    const std::size_t left = values.size() - group;
    bytes += static_cast<char>(((value(0) << 2) | (value(1) >> 4)) & 0xFF);
    from.push_back(group);
    if (left > 2) {
      bytes += static_cast<char>((((value(1) & 0xF) << 4) | (value(2) >> 2)) & 0xFF);
      from.push_back(group + 1);
    }
    if (left > 3) {
      bytes += static_cast<char>((((value(2) & 0x3) << 6) | value(3)) & 0xFF);
      from.push_back(group + 2);
    }
  }
  const std::vector<bool> within = matched(bytes, card);
  for (std::size_t i = 0; i < within.size(); ++i) {
    if (within[i]) {
      marked[at[from[i]]] = true;
      marked[at[from[i] + 1]] = true;
    }
  }
}

// The card in base64: runs of its characters, across spaces and line breaks, in each of the
// four alignments.
void markBase64(const std::vector<Point>& points, const CardData& card, std::vector<bool>& marked) {
  std::vector<int> values;
  std::vector<std::size_t> at;  // each value's point
  const auto match = [&] {
    if (values.size() >= leastBase64) {
      for (std::size_t offset = 0; offset < 4; ++offset) {
        markBase64At(values, at, offset, card, marked);
      }
    }
    values.clear();
    at.clear();
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (const int value = base64Value(points[i].code); value >= 0) {
      values.push_back(value);
      at.push_back(i);
    } else if (!isSpace(points[i].code)) {
      match();
    }
  }
  match();
}

void markCardData(const std::vector<Point>& points, const std::vector<Run>& runs,
                  const CardData& card, std::vector<bool>& marked) {
  if (card.empty()) {
    return;
  }
  for (const Run& run : runs) {
    for (const Reading reading : readings) {
      markNumbers(run, reading, card, marked);
    }
  }
  markBase64(points, card, marked);
}

// The text with each marked character masked: a digit of any script as "0", a letter as "X".
std::string shown(std::string_view text, const std::vector<Point>& points,
                  const std::vector<bool>& marked) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& point = points[i];
    if (marked[i] && digitValue(point.code) >= 0) {
      out += '0';
    } else if (marked[i] && isLetter(point.code)) {
      out += 'X';
    } else {
      out.append(text.substr(point.begin, point.end - point.begin));
    }
  }
  return out;
}

}  // namespace

std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    return 1;
  }
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0 && lead < 0xF0  ? 3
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

std::string maskedHostText(std::string_view text, const CardData& card) {
  const std::vector<Point> points = pointsOf(text);
  const std::vector<Run> runs = runsOf(points);
  std::vector<bool> marked(points.size(), false);
  markTrackRuns(points, marked);
  markSpeltRuns(runs, marked);
  markCardData(points, runs, card, marked);
  return shown(text, points, marked);
}

std::string maskedCardData(std::string_view text, const CardData& card) {
  const std::vector<Point> points = pointsOf(text);
  std::vector<bool> marked(points.size(), false);
  markCardData(points, runsOf(points), card, marked);
  return shown(text, points, marked);
}

}  // namespace conform
