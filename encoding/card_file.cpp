// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "encoding/card_file.h"

#include <cstdio>

#include "card/track_format.h"
#include "encoding/track_text.h"
#include "files/private_file.h"

namespace encoding {
namespace {

// Turns the text of a card file into checked cards, or into words for what is wrong with it.
// loadCardFile reads the file, notes its size, hash and track, and hands the text to
// parseCardText, which stops at the first fault; badLines walks the same lines but gathers every
// fault. Both use forEachCardLine to split and number the lines and lineMisfit to judge them, so
// they agree on what a card is.
constexpr char comment = '#';
// What some editors put at the start of a UTF-8 file.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// The standard FNV-1a values for 64 bits. With either one changed, journals already written would
// no longer match their card files.
constexpr std::uint64_t fnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t fnvPrime = 1099511628211ULL;

std::string trackFault(int track, std::string_view text) {
  const std::size_t capacity = card::trackCapacity(track, false);
  const std::string name = "track " + std::to_string(track);
  if (const std::size_t bar = text.find(trackSeparator); bar != std::string_view::npos) {
    return name + " alone is written (--track " + std::to_string(track) +
           "), yet this line holds " + "a \"|\" at place " + std::to_string(bar + 1) +
           "; a line of both tracks needs --track 23";
  }
  if (text.size() > capacity) {
    return name + " holds at most " + std::to_string(capacity) +
           " characters of data (the device adds the sentinels and the LRC); this line gives it " +
           std::to_string(text.size());
  }
  const std::size_t at = text.find_first_not_of(card::trackCharacters);
  if (at != std::string_view::npos) {
    return name + " holds only the characters " + std::string(card::trackCharacters) +
           "; this line has another at place " + std::to_string(at + 1);
  }
  return "";
}

}  // namespace

std::string lineMisfit(std::int16_t track, std::string_view text) {
  // Before anything else, a comment's "#" included: the mark hides what the line is.
  if (text.starts_with(byteOrderMark)) {
    return "it starts with a byte-order mark (the bytes EF BB BF); save the file without it";
  }
  if (track != trackBoth) {
    return trackFault(track, text);
  }
  const std::size_t bar = text.find(trackSeparator);
  if (bar == std::string_view::npos) {
    return "no \"|\" between track 2 and track 3";
  }
  if (const std::size_t second = text.find(trackSeparator, bar + 1);
      second != std::string_view::npos) {
    return "a second \"|\" at place " + std::to_string(second + 1);
  }
  std::string fault = trackFault(2, text.substr(0, bar));
  return fault.empty() ? trackFault(3, text.substr(bar + 1)) : fault;
}

namespace {

// Hands each line that holds a card (neither blank, spaces and tabs alone, nor a comment) to
// visit, with its number from 1 and without its line end, until visit answers false. No card
// holds a space or a tab.
template <typename Visit>
void forEachCardLine(std::string_view text, Visit visit) {
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    if (!blank && line.front() != comment && !visit(number, line)) {
      return;
    }
  }
}

constexpr std::string_view noCard = "no card in it: every line is blank or a comment";

}  // namespace

std::vector<BadLine> badLines(std::string_view text, std::int16_t track) {
  return firstBadLines(text, track, static_cast<std::size_t>(-1)).first;
}

BadLines firstBadLines(std::string_view text, std::int16_t track, std::size_t most) {
  BadLines bad;
  bool anyCard = false;
  forEachCardLine(text, [&](std::size_t number, std::string_view line) {
    anyCard = true;
    if (std::string fault = lineMisfit(track, line); !fault.empty()) {
      if (bad.first.size() < most) {
        bad.first.push_back({number, std::move(fault)});
      }
      ++bad.count;
    }
    return true;
  });
  if (!anyCard) {
    bad.first.push_back({0, std::string(noCard)});
    bad.count = 1;
  }
  return bad;
}

bool parseCardText(std::string_view text, std::int16_t track, std::vector<CardLine>& cards,
                   std::string& error) {
  bool allCards = true;
  forEachCardLine(text, [&](std::size_t number, std::string_view line) {
    if (const std::string fault = lineMisfit(track, line); !fault.empty()) {
      error = "line " + std::to_string(number) + ": " + fault;
      allCards = false;
      return false;
    }
    cards.push_back({number, std::string(line)});
    return true;
  });
  if (!allCards) {
    return false;
  }
  // This test needs a list that came in empty, because the cards are appended to it; loadCardFile
  // clears its list before the call.
  if (cards.empty()) {
    error = noCard;
    return false;
  }
  return true;
}

bool loadCardFile(const std::string& path, std::int16_t track, CardFile& file, std::string& error) {
  std::string text;
  if (const std::string refusal = files::readRegularFile(path, text, &file.key); !refusal.empty()) {
    error = path + ": " + refusal;
    return false;
  }
  file.path = path;
  file.size = text.size();
  file.hash = hashOf(text);
  file.track = track;
  file.cards.clear();
  if (!parseCardText(text, track, file.cards, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

std::string hashOf(std::string_view bytes) {
  std::uint64_t hash = fnvOffset;
  for (const char byte : bytes) {
    // The cast matters for bytes from 0x80 up: where char is signed they would be sign-extended
    // and change the upper bits of the hash too. The product then wraps modulo 2^64, as FNV-1a
    // needs.
    hash ^= static_cast<unsigned char>(byte);
    hash *= fnvPrime;
  }
  char digits[17] = {};
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("fnv1a64:") + digits;
}

}  // namespace encoding
