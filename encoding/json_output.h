// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// --json: one JSON object per command on standard output, one line each, for scripts that
// would otherwise parse the words. The shapes are documented in docs/encoding.md and stay
// stable within a major version: keys are added, never renamed or removed.
#ifndef TQ4715_ENCODING_JSON_OUTPUT_H
#define TQ4715_ENCODING_JSON_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "encoding/batch_events.h"
#include "encoding/verified_write.h"

namespace encoding::json {

std::string nameObject(const std::string& kind);

// Card data as the text lines show it (bytes that are not printable as \xNN), masked with
// redact.
std::string readObject(std::int16_t track, std::int16_t code, const std::string& data,
                       const std::string& message, bool redact);
std::string writeObject(std::int16_t track, const std::string& text, const WriteResult& result,
                        const std::string& message, bool redact);

// One card of an encode run: its outcome ("verified", "written", "failed", "skipped") and,
// for a card that was written, the write's result.
struct CardReport {
  std::size_t line = 0;
  std::size_t card = 0;
  std::int16_t track = 0;
  std::string outcome;
  std::string reason;        // failed: why, never the data
  const WriteResult* write;  // null for a skipped card
  bool recorded = true;      // false: done, but its outcome never reached the journal
};
std::string cardObject(const CardReport& card);

// This run's counts, as the batch engine gives them.
using Summary = BatchCounts;
std::string summaryObject(const Summary& summary, int status);
// An encode run that never began: the journal refused (exit 2), in the words of the message.
std::string refusalObject(const std::string& message, int status);

}  // namespace encoding::json

#endif  // TQ4715_ENCODING_JSON_OUTPUT_H
