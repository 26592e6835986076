// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What the batch engine (batch.h) tells the program that runs it. The engine prints nothing
// and decides no exit status: each step of a run comes to the caller's BatchEvents, which
// words it (msf-host on standard error and as JSON, a station on its page) and may ask the run
// to stop after the card in hand. The events of one run come in this order:
//   begun, earlierInterrupted per card an earlier run cut short, then per card either skipped
//   or started, swipe and attempted (verified write's, see WriteEvents) and finished; halted
//   when something stops the run early; ended, always last.
#ifndef TQ4715_ENCODING_BATCH_EVENTS_H
#define TQ4715_ENCODING_BATCH_EVENTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/journal.h"
#include "encoding/verified_write.h"

namespace encoding {

// How one card of this run ended.
enum class CardEnd : std::uint8_t {
  verified,     // written and read back equal
  written,      // written; the run reads nothing back
  failed,       // the write or its read-back failed on every attempt; reason says why
  interrupted,  // an interruption or a cancel cut it short: encoded again when the run resumes
};

// "verified", "written", "failed", "interrupted".
const char* cardEndName(CardEnd end);
// What the journal and the JSON objects call it: an interrupted card is a failed one there,
// with "interrupted by ..." as its reason.
CardOutcome journalOutcome(CardEnd end);

// A card of the file: its place among the file's cards, from 1, and its line.
struct CardPlace {
  std::size_t card = 0;
  std::size_t line = 0;
};

struct CardFinished {
  CardPlace place;
  CardEnd end = CardEnd::failed;
  std::string reason;    // failed, interrupted: the words of why, never the data
  WriteResult write;     // the last attempt's
  bool recorded = true;  // its outcome reached the journal; a resume encodes it again if not
};

// How the run ended, besides every card tried.
enum class BatchEnd : std::uint8_t {
  completed,      // every card of the file was skipped or tried
  interrupted,    // an interruption or a cancel: the cards left wait for a later run
  stopRequested,  // the caller asked for a stop after the card in hand
  unavailable,    // the device would not open: the cards left wait for a later run
  journalFailed,  // the journal could not be written: no card more may be
  noJournal,      // the journal could not be opened or is another file's: nothing was written
};

// This run's counts. A card an interruption cut short is not failed: it counts in cutShort,
// and its line joins those an earlier run left unfinished, all encoded again on a resume.
struct BatchCounts {
  std::size_t verified = 0;
  std::size_t written = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t cutShort = 0;
  std::vector<std::size_t> interrupted;  // lines started and never finished, this run or before
  // Lines done this run (verified, or written without verify) whose outcome never reached
  // the journal, which could not be written: a resume takes them for interrupted ones.
  std::vector<std::size_t> unrecorded = {};  // NOLINT(readability-redundant-member-init)
};

struct BatchSummary {
  BatchCounts counts;
  BatchEnd end = BatchEnd::completed;
  std::string interruption;  // interrupted: what did it ("SIGINT", ...)
};

// The caller's side of a run. Swipe prompts, attempts and the interruption are WriteEvents',
// asked for the card in hand. Every event but swipe, interruption and codeWords has a default
// that ignores it. All are called on the thread that runs the batch; stopRequested and
// interruption may read what another thread sets.
class BatchEvents : public WriteEvents {
 public:
  // The journal is open: the file's cards, and how many an earlier run already did.
  virtual void begun(std::size_t total, std::size_t alreadyDone) {
    static_cast<void>(total);
    static_cast<void>(alreadyDone);
  }
  // An earlier run started this card and never finished it: it is encoded again.
  virtual void earlierInterrupted(const CardPlace& place) { static_cast<void>(place); }
  // Done in an earlier run: left as it is.
  virtual void skipped(const CardPlace& place) { static_cast<void>(place); }
  // Its write begins; swipe requests follow.
  virtual void started(const CardPlace& place) { static_cast<void>(place); }
  virtual void finished(const CardFinished& card) { static_cast<void>(card); }
  // The run stops early, told in words for a person, e.g. "the journal cards.txt.journal
  // cannot be written: No space left on device". Not told for interrupted or stopRequested.
  virtual void halted(BatchEnd why, const std::string& words) {
    static_cast<void>(why);
    static_cast<void>(words);
  }
  virtual void ended(const BatchSummary& summary) { static_cast<void>(summary); }

  // The words for a failed write's result code, with the channel's cause when it knows one.
  [[nodiscard]] virtual std::string codeWords(std::int16_t code) const = 0;
  // Asked before each card: true ends the run there, the cards left for a later run. A
  // pending read or write is not cut short by it (cancel the channel's wait for that, and
  // report it through interruption).
  [[nodiscard]] virtual bool stopRequested() const { return false; }
};

}  // namespace encoding

#endif  // TQ4715_ENCODING_BATCH_EVENTS_H
