// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "host/encode.h"

#include <memory>

#include "encoding/journal.h"
#include "encoding/json_output.h"
#include "encoding/verified_write.h"
#include "host/encode_progress.h"
#include "host/terminal.h"
#include "serial/interrupt.h"
#include "session/results.h"

namespace host {
namespace {

constexpr const char* firstRequest = "swipe a card to write (Ctrl-C stops)";

// One batch as it runs.
struct Batch {
  const EncodeJob& job;
  Journal& journal;
  EncodeProgress& progress;
  const FailureWords& words;
  const OutputLine& output;
  json::Summary summary;
  bool outputFailed = false;
  bool unavailable = false;  // the port would not open: the cards left wait for a later run
};

bool isDone(const EncodeJob& job, CardOutcome outcome) {
  return outcome == CardOutcome::verified ||
         (outcome == CardOutcome::written && !verifiesEncode(job.options));
}

// Why the card failed, or "" when it is done.
std::string failureOf(const WriteResult& result, const FailureWords& words) {
  if (interruption() != 0 && !result.done()) {
    return "interrupted by " + signalName(interruption());
  }
  if (result.code < 0) {
    return words(result.code);
  }
  if (!result.done()) {
    return "verify failed: " + result.why;
  }
  return "";
}

void emitObject(Batch& batch, const std::string& object) {
  if (batch.job.options.json && !batch.outputFailed && !batch.output(object)) {
    batch.outputFailed = true;
  }
}

// Writes one card: its journal lines around it, its progress and its JSON object. False when
// the journal cannot be written, so nothing more may be.
bool encodeOne(Batch& batch, DeviceRecord& record, const CardLine& card, std::size_t number) {
  if (const std::string error = batch.journal.record(card.line, number, CardOutcome::started);
      !error.empty()) {
    batch.progress.say("the journal " + batch.journal.path() + " cannot be written: " + error);
    return false;
  }
  batch.progress.ask(number, firstRequest);
  const bool verify = verifiesEncode(batch.job.options);
  const WritePlan plan{batch.job.options.track, card.text, verify, batch.job.options.retries};
  const WriteResult result = writeVerified(
      record, plan, [&](const std::string& request) { batch.progress.ask(number, request); });
  const std::string failure = failureOf(result, batch.words);
  const CardOutcome outcome = !failure.empty() ? CardOutcome::failed
                              : verify         ? CardOutcome::verified
                                               : CardOutcome::written;
  const std::string error = batch.journal.record(card.line, number, outcome, failure);
  ++(outcome == CardOutcome::failed     ? batch.summary.failed
     : outcome == CardOutcome::verified ? batch.summary.verified
                                        : batch.summary.written);
  batch.progress.finished(number, card.line, outcomeName(outcome), !failure.empty());
  if (!failure.empty()) {
    batch.progress.say("card " + std::to_string(number) + " (line " + std::to_string(card.line) +
                       ") failed: " + failure);
  }
  emitObject(batch, json::cardObject(
                        {card.line, number, plan.track, outcomeName(outcome), failure, &result}));
  if (!error.empty()) {
    batch.progress.say("the journal " + batch.journal.path() + " cannot be written: " + error);
    return false;
  }
  if (result.code == errUnavailable) {
    batch.unavailable = true;
    batch.progress.say(
        "the device is not available: the batch stops here; run it again once "
        "it is");
  }
  return true;
}

// Tells of cards that an earlier run started and never finished; they are encoded again.
void reportInterrupted(Batch& batch, const std::map<std::size_t, CardOutcome>& earlier) {
  const std::vector<CardLine>& cards = batch.job.cards.cards;
  for (std::size_t at = 0; at < cards.size(); ++at) {
    const auto found = earlier.find(cards[at].line);
    if (found != earlier.end() && found->second == CardOutcome::started) {
      batch.summary.interrupted.push_back(cards[at].line);
      batch.progress.say("card " + std::to_string(at + 1) + " (line " +
                         std::to_string(cards[at].line) +
                         ") was interrupted in an earlier run: it is encoded again");
    }
  }
}

int statusOf(const Batch& batch, bool stopped) {
  if (interruption() != 0) {
    return exitInterrupted(interruption());
  }
  if (stopped || batch.outputFailed) {
    return exitFailure;
  }
  return batch.summary.failed > 0 ? exitCardsFailed : exitOk;
}

void summarize(Batch& batch, int status) {
  batch.progress.end();
  const json::Summary& s = batch.summary;
  std::string text = std::to_string(s.verified) + " verified, " + std::to_string(s.written) +
                     " written, " + std::to_string(s.failed) + " failed, " +
                     std::to_string(s.skipped) + " skipped (done before)";
  if (interruption() != 0) {
    text += "; interrupted by " + signalName(interruption()) + ", run it again to go on";
  }
  batch.progress.say(text);
  emitObject(batch, json::summaryObject(s, status));
}

}  // namespace

std::string journalPath(const EncodeJob& job) {
  return job.options.journal.empty() ? job.cards.path + ".journal" : job.options.journal;
}

int encodeCards(DeviceRecord& record, const EncodeJob& job, const FailureWords& words,
                const OutputLine& output) {
  const std::string what = "encode " + job.cards.path + ": ";
  std::vector<FileInUse> inUse = job.inUse;
  inUse.push_back({job.cards.path, "the card file"});
  std::string error;
  const std::unique_ptr<Journal> journal = Journal::open(journalPath(job), job.cards, inUse, error);
  if (!journal) {
    std::fprintf(stderr, "msf-host: %s%s\n", what.c_str(), error.c_str());
    return exitUsage;
  }
  std::size_t alreadyDone = 0;
  for (const CardLine& card : job.cards.cards) {
    const auto found = journal->earlier().find(card.line);
    alreadyDone += found != journal->earlier().end() && isDone(job, found->second) ? std::size_t{1}
                                                                                   : std::size_t{0};
  }
  EncodeProgress progress(what, job.cards.cards.size(), alreadyDone, errorIsTerminal());
  Batch batch{job, *journal, progress, words, output, {}, false, false};
  reportInterrupted(batch, journal->earlier());
  bool stopped = false;
  for (std::size_t at = 0;
       at < job.cards.cards.size() && !stopped && !batch.unavailable && interruption() == 0; ++at) {
    const CardLine& card = job.cards.cards[at];
    const auto found = journal->earlier().find(card.line);
    if (found != journal->earlier().end() && isDone(job, found->second)) {
      ++batch.summary.skipped;
      emitObject(batch,
                 json::cardObject({card.line, at + 1, job.options.track, "skipped", "", nullptr}));
      continue;
    }
    stopped = !encodeOne(batch, record, card, at + 1);
  }
  const int status = statusOf(batch, stopped);
  summarize(batch, status);
  return status;
}

}  // namespace host
