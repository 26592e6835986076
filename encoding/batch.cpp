// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "encoding/batch.h"

#include <algorithm>
#include <map>
#include <memory>

#include "session/results.h"

namespace encoding {
namespace {

// One batch as it runs.
struct Batch {
  // The three references are borrowed, so the plan, the journal and the events must outlive the
  // run; only the summary is held here, and it grows card by card.
  const BatchPlan& plan;
  Journal& journal;
  BatchEvents& events;
  BatchSummary summary;
};

// Decides what a resume may leave alone: started and failed cards are written again, and a card
// that was merely written counts only while the plan does not verify. A run without verify
// followed by one with it therefore writes those cards afresh.
bool isDone(const BatchPlan& plan, CardOutcome outcome) {
  return outcome == CardOutcome::verified || (outcome == CardOutcome::written && !plan.verify);
}

// How the card ended, with why when it is not done.
CardFinished endOf(const Batch& batch, const CardPlace& place, const WriteResult& result) {
  CardFinished card{place, batch.plan.verify ? CardEnd::verified : CardEnd::written, "", result};
  // Asked after the write has returned, and tested before the code so that a cancelled write is
  // told as interrupted rather than failed. A card that is done stays done even if an interruption
  // came meanwhile.
  if (const std::string by = batch.events.interruption(); !by.empty() && !result.done()) {
    card.end = CardEnd::interrupted;
    card.reason = "interrupted by " + by;
  } else if (result.code < 0) {
    card.end = CardEnd::failed;
    card.reason = batch.events.codeWords(result.code);
  } else if (!result.done()) {
    card.end = CardEnd::failed;
    card.reason = "verify failed: " + result.why;
  }
  return card;
}

void count(BatchCounts& counts, const CardFinished& card) {
  switch (card.end) {
    case CardEnd::verified:
    case CardEnd::written:
      ++(card.end == CardEnd::verified ? counts.verified : counts.written);
      if (!card.recorded) {
        counts.unrecorded.push_back(card.place.line);
      }
      return;
    case CardEnd::failed:
      ++counts.failed;
      return;
    case CardEnd::interrupted:
      ++counts.cutShort;
      // Named once, though an earlier run left it started too.
      if (std::find(counts.interrupted.begin(), counts.interrupted.end(), card.place.line) ==
          counts.interrupted.end()) {
        counts.interrupted.push_back(card.place.line);
      }
      return;
  }
}

// Stops the run for why, told in words.
void halt(Batch& batch, BatchEnd why, const std::string& words) {
  // Only marks the end: the loop in runBatch stops when goesOn next finds it other than completed.
  batch.summary.end = why;
  batch.events.halted(why, words);
}

void journalFailed(Batch& batch, const std::string& error) {
  halt(batch, BatchEnd::journalFailed,
       "the journal " + batch.journal.path() + " cannot be written: " + error);
}

// Writes one card, its journal lines around it.
void encodeOne(Batch& batch, DeviceRecord& record, const CardLine& line, const CardPlace& place) {
  if (const std::string error = batch.journal.record(line.line, place.card, CardOutcome::started);
      !error.empty()) {
    journalFailed(batch, error);
    return;
  }
  batch.events.started(place);
  const WritePlan plan{batch.plan.cards.track, line.text, batch.plan.verify, batch.plan.retries};
  CardFinished card = endOf(batch, place, writeVerified(record, plan, batch.events));
  const std::string error =
      batch.journal.record(line.line, place.card, journalOutcome(card.end), card.reason);
  card.recorded = error.empty();
  count(batch.summary.counts, card);
  batch.events.finished(card);
  if (!error.empty()) {
    journalFailed(batch, error);
  } else if (card.write.code == session::errUnavailable) {
    halt(batch, BatchEnd::unavailable,
         "the device is not available: the batch stops here; run it again once it is");
  }
}

// Cards that an earlier run started and never finished; they are encoded again.
void findInterrupted(Batch& batch, const std::map<std::size_t, CardOutcome>& earlier) {
  const std::vector<CardLine>& cards = batch.plan.cards.cards;
  for (std::size_t at = 0; at < cards.size(); ++at) {
    const auto found = earlier.find(cards[at].line);
    if (found != earlier.end() && found->second == CardOutcome::started) {
      batch.summary.counts.interrupted.push_back(cards[at].line);
      batch.events.earlierInterrupted({at + 1, cards[at].line});
    }
  }
}

// Uses the same test as the loop in runBatch, so the number given to begun equals the cards
// skipped when the run reaches the end of the file.
std::size_t doneBefore(const BatchPlan& plan, const std::map<std::size_t, CardOutcome>& earlier) {
  std::size_t done = 0;
  for (const CardLine& card : plan.cards.cards) {
    const auto found = earlier.find(card.line);
    done += found != earlier.end() && isDone(plan, found->second) ? std::size_t{1} : std::size_t{0};
  }
  return done;
}

// Whether the next card may be started: the run goes on, and nothing asks it to stop.
bool goesOn(Batch& batch) {
  if (batch.summary.end != BatchEnd::completed) {
    return false;
  }
  if (!batch.events.interruption().empty()) {
    batch.summary.end = BatchEnd::interrupted;
    return false;
  }
  if (batch.events.stopRequested()) {
    batch.summary.end = BatchEnd::stopRequested;
    return false;
  }
  return true;
}

// An interruption ends the run whatever else did: the cards left wait for a later run.
BatchSummary end(BatchEvents& events, BatchSummary summary) {
  // Asked once more because goesOn is not called after the last card: an interruption that came
  // during it still turns completed into interrupted.
  summary.interruption = events.interruption();
  if (!summary.interruption.empty()) {
    summary.end = BatchEnd::interrupted;
  }
  events.ended(summary);
  return summary;
}

}  // namespace

std::string defaultJournal(const std::string& cardsPath) { return cardsPath + ".journal"; }

const char* cardEndName(CardEnd end) {
  switch (end) {
    case CardEnd::verified:
      return "verified";
    case CardEnd::written:
      return "written";
    case CardEnd::interrupted:
      return "interrupted";
    case CardEnd::failed:
      break;
  }
  return "failed";
}

CardOutcome journalOutcome(CardEnd end) {
  switch (end) {
    case CardEnd::verified:
      return CardOutcome::verified;
    case CardEnd::written:
      return CardOutcome::written;
    case CardEnd::failed:
    // Journalled as failed and not as started, so a resume writes the card again without telling
    // earlierInterrupted for it.
    case CardEnd::interrupted:
      break;
  }
  return CardOutcome::failed;
}

BatchSummary runBatch(DeviceRecord& record, const BatchPlan& plan, BatchEvents& events) {
  std::vector<files::FileInUse> inUse = plan.inUse;
  inUse.push_back({plan.cards.path, "the card file", plan.cards.key});
  std::string error;
  const std::unique_ptr<Journal> journal = Journal::open(plan.journal, plan.cards, inUse, error);
  if (!journal) {
    events.halted(BatchEnd::noJournal, error);
    BatchSummary none{{}, BatchEnd::noJournal, ""};
    events.ended(none);
    return none;
  }
  Batch batch{plan, *journal, events, {}};
  events.begun(plan.cards.cards.size(), doneBefore(plan, journal->earlier()));
  findInterrupted(batch, journal->earlier());
  for (std::size_t at = 0; at < plan.cards.cards.size() && goesOn(batch); ++at) {
    const CardLine& card = plan.cards.cards[at];
    const CardPlace place{at + 1, card.line};
    const auto found = journal->earlier().find(card.line);
    if (found != journal->earlier().end() && isDone(plan, found->second)) {
      ++batch.summary.counts.skipped;
      events.skipped(place);
      continue;
    }
    encodeOne(batch, record, card, place);
  }
  return end(events, batch.summary);
}

}  // namespace encoding
