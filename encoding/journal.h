// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host encode's journal: JSON Lines, a header naming the card file by its size and hash,
// then one event a line as each card starts and ends, flushed to the disk before the next
// card is touched, so that a run cut short at any point is resumed without losing or
// repeating a card. It holds no card data, and it is a private file as a capture is.
#ifndef TQ4715_ENCODING_JOURNAL_H
#define TQ4715_ENCODING_JOURNAL_H

#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoding/card_file.h"
#include "files/private_file.h"

namespace encoding {

inline constexpr int journalVersion = 1;

enum class CardOutcome : std::uint8_t { started, verified, written, failed };
const char* outcomeName(CardOutcome outcome);

class Journal {
 public:
  // Opens the journal at path, or creates it with its header; null when it cannot be, or
  // when it belongs to another file than cards (its size or hash differ), with error saying
  // why. A last line cut short by a crash is dropped; a file whose first line is no complete
  // header, or whose events do not name this file's cards on their lines, is refused.
  static std::unique_ptr<Journal> open(const std::string& path, const CardFile& cards,
                                       const std::vector<files::FileInUse>& inUse,
                                       std::string& error);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The last outcome each line of the card file had in the runs before this one.
  [[nodiscard]] const std::map<std::size_t, CardOutcome>& earlier() const { return earlier_; }

  // Writes one event and puts it on the disk; "" or why it could not be written.
  std::string record(std::size_t line, std::size_t card, CardOutcome outcome,
                     const std::string& reason = "");
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  Journal(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  // Reads the journal, refusing it when it is not this card file's, and changes nothing: fresh
  // when it is empty, cut to the size it has without a last line a crash cut short.
  std::string load(const CardFile& cards, bool& fresh, std::optional<std::size_t>& cut);
  std::string writeHeader(const CardFile& cards);
  std::string writeLine(const std::string& line);

  std::FILE* file_;
  std::string path_;
  std::map<std::size_t, CardOutcome> earlier_;
};

}  // namespace encoding

#endif  // TQ4715_ENCODING_JOURNAL_H
