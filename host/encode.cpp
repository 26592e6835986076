// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "host/encode.h"

#include <cstdio>
#include <optional>

#include "encoding/batch.h"
#include "encoding/json_output.h"
#include "host/encode_progress.h"
#include "host/terminal.h"
#include "serial/interrupt.h"
#include "session/results.h"

namespace host {
namespace {

// The events of one run, in msf-host's words.
class HostBatch final : public encoding::BatchEvents {
 public:
  // The job, the words and the output are held by reference and must outlive this object, as they
  // do in encodeCards().
  HostBatch(const EncodeJob& job, const FailureWords& words, const OutputLine& output)
      : job_(job), words_(words), output_(output), what_("encode " + job.cards.path + ": ") {}

  // The run's exit status, once it has ended.
  [[nodiscard]] int status() const { return status_; }

  void begun(std::size_t total, std::size_t alreadyDone) override {
    progress_.emplace(what_, total, alreadyDone, errorIsTerminal());
  }
  void earlierInterrupted(const encoding::CardPlace& place) override {
    progress().say(cardOf(place) + " was interrupted in an earlier run: it is encoded again");
  }
  void skipped(const encoding::CardPlace& place) override {
    emitObject(encoding::json::cardObject(
        {place.line, place.card, job_.cards.track, "skipped", "", nullptr}));
  }
  void started(const encoding::CardPlace& place) override { card_ = place.card; }
  void swipe(const encoding::SwipeRequest& request) override {
    progress().ask(card_, request.swipe == encoding::Swipe::toWrite
                              ? firstRequest
                              : encoding::swipeWords(request));
  }
  void finished(const encoding::CardFinished& card) override {
    const bool failed =
        card.end == encoding::CardEnd::failed || card.end == encoding::CardEnd::interrupted;
    const char* outcome = encoding::outcomeName(encoding::journalOutcome(card.end));
    progress().finished(card.place.card, card.place.line, verdictOf(card), tallyOf(card.end));
    if (!failed && !card.recorded) {
      progress().say(cardOf(card.place) + " is " + outcome +
                     " but not recorded: the journal did not take it, so a resume encodes it "
                     "again");
    }
    emitObject(encoding::json::cardObject({card.place.line, card.place.card, job_.cards.track,
                                           outcome, card.reason, &card.write, card.recorded}));
  }
  void halted(encoding::BatchEnd why, const std::string& words) override {
    if (why == encoding::BatchEnd::noJournal) {
      std::fprintf(stderr, "msf-host: %s%s\n", what_.c_str(), words.c_str());
      refusal_ = words;
    } else {
      progress().say(words);
    }
  }
  void ended(const encoding::BatchSummary& summary) override {
    status_ = statusOf(summary);
    if (summary.end == encoding::BatchEnd::noJournal) {
      emitObject(encoding::json::refusalObject(refusal_, status_));
      return;
    }
    progress().end();
    const encoding::BatchCounts& s = summary.counts;
    std::string text = std::to_string(s.verified) + " verified, " + std::to_string(s.written) +
                       " written, " + std::to_string(s.failed) + " failed, " +
                       (s.cutShort > 0 ? std::to_string(s.cutShort) + " interrupted, " : "") +
                       std::to_string(s.skipped) + " skipped (done before)";
    if (!s.unrecorded.empty()) {
      text += "; not recorded in the journal: " + linesOf(s.unrecorded) +
              " (a resume encodes them again)";
    }
    if (summary.end == encoding::BatchEnd::interrupted) {
      text += "; interrupted by " + summary.interruption + ", run it again to go on";
    } else if (summary.end == encoding::BatchEnd::stopRequested && outputFailed_) {
      text +=
          "; stopped after the card in hand, as the output cannot be written: run it "
          "again to go on";
    }
    progress().say(text);
    emitObject(encoding::json::summaryObject(s, status_));
    // The summary is the run's last word: a run whose summary was lost did not go well.
    if (outputFailed_ && (status_ == session::exitOk || status_ == session::exitCardsFailed)) {
      status_ = session::exitFailure;
    }
  }

  [[nodiscard]] std::string interruption() const override { return serial::interruptedBy(); }
  [[nodiscard]] std::string codeWords(std::int16_t code) const override { return words_(code); }
  // With nobody to read the objects (the output closed, a pipe's reader gone, a disk full),
  // the run stops after the card in hand, its journal true, rather than encode on unseen.
  [[nodiscard]] bool stopRequested() const override { return outputFailed_; }

 private:
  // The run's progress line. The batch calls begun(), which makes it, before any other event
  // but the halt and end of a run whose journal did not open, and those do not use it.
  EncodeProgress& progress() {
    return *progress_;  // NOLINT(bugprone-unchecked-optional-access): made by begun()
  }
  static constexpr const char* firstRequest = "swipe a card to write (Ctrl-C stops)";

  static EncodeProgress::Tally tallyOf(encoding::CardEnd end) {
    switch (end) {
      case encoding::CardEnd::failed:
        return EncodeProgress::Tally::failed;
      case encoding::CardEnd::interrupted:
        return EncodeProgress::Tally::cutShort;
      default:
        return EncodeProgress::Tally::done;
    }
  }

  // "line 5", "lines 5, 7".
  static std::string linesOf(const std::vector<std::size_t>& lines) {
    std::string text = lines.size() == 1 ? "line " : "lines ";
    for (std::size_t at = 0; at < lines.size(); ++at) {
      text += (at > 0 ? ", " : "") + std::to_string(lines[at]);
    }
    return text;
  }

  // The card's verdict first, as msf-station words it: never "ok" for a card that is not good.
  static std::string verdictOf(const encoding::CardFinished& card) {
    switch (card.end) {
      case encoding::CardEnd::verified:
        return "Card good";
      case encoding::CardEnd::written:
        return "Written, not checked";
      default:
        return "Not good: " + card.reason;
    }
  }

  static std::string cardOf(const encoding::CardPlace& place) {
    return "card " + std::to_string(place.card) + " (line " + std::to_string(place.line) + ")";
  }

  [[nodiscard]] int statusOf(const encoding::BatchSummary& summary) const {
    switch (summary.end) {
      case encoding::BatchEnd::noJournal:
        return session::exitUsage;
      case encoding::BatchEnd::interrupted:
        return session::exitInterrupted(serial::interruption());
      case encoding::BatchEnd::journalFailed:
        return session::exitFailure;
      default:
        break;
    }
    if (outputFailed_) {
      return session::exitFailure;
    }
    return summary.counts.failed > 0 ? session::exitCardsFailed : session::exitOk;
  }

  void emitObject(const std::string& object) {
    // After the first failure no further object is tried, which keeps the output from going on
    // with a gap in it. Nothing here stops the batch; the flag is turned into a status when the
    // run ends.
    if (job_.options.json && !outputFailed_ && !output_(object)) {
      outputFailed_ = true;
    }
  }

  const EncodeJob& job_;
  const FailureWords& words_;
  const OutputLine& output_;
  std::string what_;
  std::optional<EncodeProgress> progress_;
  std::size_t card_ = 0;  // the card in hand
  std::string refusal_;   // why the journal was refused
  bool outputFailed_ = false;
  int status_ = session::exitOk;
};

}  // namespace

std::string journalPath(const EncodeJob& job) {
  return job.options.journal.empty() ? encoding::defaultJournal(job.cards.path)
                                     : job.options.journal;
}

int encodeCards(DeviceRecord& record, const EncodeJob& job, const FailureWords& words,
                const OutputLine& output) {
  HostBatch events(job, words, output);
  const encoding::BatchPlan plan{job.cards, verifiesEncode(job.options), job.options.retries,
                                 journalPath(job), job.inUse};
  encoding::runBatch(record, plan, events);
  return events.status();
}

}  // namespace host
