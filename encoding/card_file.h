// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The file msf-host encode writes from: one card per line in the write command's text form
// (TRACK2|TRACK3, or one track's text), blank lines and lines starting with "#" skipped. Every
// line is checked before any card is written, and the file is identified by its size and a
// hash of its bytes, so that a journal is only ever resumed against the file it was made for.
#ifndef TQ4715_ENCODING_CARD_FILE_H
#define TQ4715_ENCODING_CARD_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace encoding {

struct CardLine {
  std::size_t line = 0;  // the file's line number, from 1
  std::string text;      // without its line end
};

struct CardFile {
  std::string path;
  std::uint64_t size = 0;
  std::string hash;        // "fnv1a64:" and 16 hex digits
  std::int16_t track = 0;  // the selector its lines are written to
  std::vector<CardLine> cards;
  // The identity of the file read (fileKey's), which no file written may have; the initializer
  // keeps g++ from warning of each CardFile made without one.
  std::string key = {};  // NOLINT(readability-redundant-member-init)
};

// Why a line's text is no card for the track selector, naming the track and the place but
// never the data; "" when a standard card holds it.
std::string lineMisfit(std::int16_t track, std::string_view text);

// Reads and checks the whole file. False with error naming the file, the first bad line's
// number and the reason, e.g. `cards.txt: line 4: track 2 holds at most 40 characters; this
// line gives it 41`.
bool loadCardFile(const std::string& path, std::int16_t track, CardFile& file, std::string& error);

// A line of a card file that is no card for the track: its number (0 for a file that holds no
// card at all) and the reason, never the data.
struct BadLine {
  std::size_t line = 0;
  std::string reason;
};

// Every bad line of a text, for a check that shows them all at once; empty when every line is
// a card.
std::vector<BadLine> badLines(std::string_view text, std::int16_t track);

// The first `most` bad lines of a text and how many it has in all, for a check whose answer
// must not grow with the text.
struct BadLines {
  std::vector<BadLine> first;
  std::size_t count = 0;
};
BadLines firstBadLines(std::string_view text, std::int16_t track, std::size_t most);

// The cards of a text as loadCardFile reads them, for tests.
bool parseCardText(std::string_view text, std::int16_t track, std::vector<CardLine>& cards,
                   std::string& error);

// FNV-1a, 64 bits, as "fnv1a64:" and 16 hex digits: names the bytes, not a secret.
std::string hashOf(std::string_view bytes);

}  // namespace encoding

#endif  // TQ4715_ENCODING_CARD_FILE_H
