// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/batch.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "encoding/batch.h"
#include "encoding/card_file.h"
#include "encoding/journal.h"
#include "encoding/json_output.h"
#include "files/private_file.h"
#include "serial/interrupt.h"
#include "session/results.h"
#include "station/json_text.h"
#include "station/limits.h"
#include "station/state_folder.h"

namespace station {
namespace {

using nlohmann::json;

// Runs a file of cards as a batch on a background thread and reports it as JSON events. A batch is
// named by the hash of its bytes, so the same file finds its journal again. start claims the
// device and hands that claim to run, where StationBatch turns the runner's callbacks into events
// of a Batch, which readers fetch by index. The mutex of Batches guards running_ and batches_,
// while each Batch guards its own events.
std::string errorObject(const std::string& error) { return jsonText(json{{"error", error}}); }

bool keepFile(const std::string& path, std::string_view bytes, std::string& error) {
  std::FILE* file = files::createPrivateFile(path, {}, error);
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// The batch's name: its file's hash.
std::string batchId(std::string_view bytes) {
  return encoding::hashOf(bytes).substr(std::string_view("fnv1a64:").size());
}

// The exit status msf-host would give the run, for the summary's "status": 0 every card
// done, 9 some failed, 1 the run ended early (a stop, the device unavailable, the journal not
// writable: it resumes), 2 the journal belongs to another file, 128 + N a signal.
int statusOf(const encoding::BatchSummary& summary) {
  switch (summary.end) {
    case encoding::BatchEnd::noJournal:
      return session::exitUsage;
    case encoding::BatchEnd::interrupted:
      return serial::interruption() != 0 ? session::exitInterrupted(serial::interruption())
                                         : session::exitFailure;
    case encoding::BatchEnd::completed:
      return summary.counts.failed > 0 ? session::exitCardsFailed : session::exitOk;
    default:
      return session::exitFailure;
  }
}

// A batch's events as the page's event stream tells them: the objects of msf-host --json
// encode, each card's swipe prompt as the device's, and the run's halt in words.
class StationBatch final : public encoding::BatchEvents {
 public:
  StationBatch(Device& device, Batch& batch, std::int16_t track)
      : device_(device), batch_(batch), track_(track) {}

  [[nodiscard]] const std::string& summary() const { return summary_; }

  void skipped(const encoding::CardPlace& place) override {
    batch_.add(
        encoding::json::cardObject({place.line, place.card, track_, "skipped", "", nullptr}));
  }
  void begun(std::size_t total, std::size_t /*alreadyDone*/) override {
    total_ = total;
    device_.setBatchPlace(batch_.id(), 0, total_);
  }
  void started(const encoding::CardPlace& place) override {
    card_ = place.card;
    device_.setBatchPlace(batch_.id(), card_, total_);
  }
  void swipe(const encoding::SwipeRequest& request) override {
    device_.setSwipe(request, "card " + std::to_string(card_) + ": ");
  }
  void finished(const encoding::CardFinished& card) override {
    batch_.add(encoding::json::cardObject(
        {card.place.line, card.place.card, track_,
         encoding::outcomeName(encoding::journalOutcome(card.end)), card.reason, &card.write}));
  }
  void halted(encoding::BatchEnd /*why*/, const std::string& words) override {
    batch_.add(errorObject(words));
  }
  void ended(const encoding::BatchSummary& summary) override {
    summary_ = encoding::json::summaryObject(summary.counts, statusOf(summary));
    const bool done = summary.end == encoding::BatchEnd::completed;
    device_.setLast("batch " + batch_.id() + ": " + (done ? "Done: " : "Stopped: ") +
                    std::to_string(summary.counts.verified) + " verified, " +
                    std::to_string(summary.counts.written) + " written, " +
                    std::to_string(summary.counts.failed) + " failed, " +
                    (summary.counts.cutShort > 0
                         ? std::to_string(summary.counts.cutShort) + " interrupted, "
                         : "") +
                    std::to_string(summary.counts.skipped) + " skipped");
  }
  [[nodiscard]] std::string interruption() const override { return device_.interruption(); }
  [[nodiscard]] std::string codeWords(std::int16_t code) const override {
    return device_.failureWords(code, false);
  }
  [[nodiscard]] bool stopRequested() const override { return batch_.stopRequested(); }

 private:
  Device& device_;
  Batch& batch_;
  std::int16_t track_;
  std::size_t card_ = 0;
  std::size_t total_ = 0;
  std::string summary_;
};

}  // namespace

// Waits for the event at index, at most for the given time. False with ended unset means the time
// ran out, and the same index can be asked for again. With 3 events and the batch finished, index
// 2 still returns its event, and index 3 returns false with ended set.
bool Batch::event(std::size_t index, std::string& event, std::chrono::milliseconds wait,
                  bool& ended) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return index < events_.size() || finished_; });
  ended = index >= events_.size() && finished_;
  if (index < events_.size()) {
    // Copied under the lock, since add may move the vector's strings.
    event = events_[index];
    return true;
  }
  return false;
}

void Batch::add(const std::string& event) {
  const std::lock_guard lock(mutex_);
  // Events are only appended, so an index a reader holds keeps its meaning.
  events_.push_back(event);
  changed_.notify_all();
}

// Has to follow the last add, because a reader that has caught up is told here that nothing more
// comes.
void Batch::finish() {
  const std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

bool Batch::finished() const {
  const std::lock_guard lock(mutex_);
  return finished_;
}

Batches::~Batches() {
  {
    // The lock ends with this block, before the join: run needs the same mutex to finish, and
    // would otherwise never end.
    const std::lock_guard lock(mutex_);
    if (running_) {
      running_->requestStop();
      device_.cancel();
    }
  }
  // A thread that has ended stays joinable until joined, and destroying it in that state would
  // terminate the program.
  if (thread_.joinable()) {
    thread_.join();
  }
}

std::optional<Batches::Started> Batches::refusedLines(std::string_view bytes, std::int16_t track) {
  const encoding::BadLines bad = encoding::firstBadLines(bytes, track, mostBadLinesListed);
  if (bad.count == 0) {
    return std::nullopt;
  }
  json lines = json::array();
  for (const encoding::BadLine& line : bad.first) {
    lines.push_back(json{{"line", line.line}, {"reason", line.reason}});
  }
  return Started{422, jsonText(json{{"error", "the file has lines that are no card"},
                                    {"lines", lines},
                                    {"more", bad.count - bad.first.size()}})};
}

Batches::Started Batches::check(std::string_view bytes, const BatchSettings& settings) {
  if (std::optional<Started> refusal = refusedLines(bytes, settings.track)) {
    return *refusal;
  }
  const std::string id = batchId(bytes);
  encoding::CardFile cards{
      folder_ + "/" + id + ".cards", bytes.size(), encoding::hashOf(bytes), settings.track, {}};
  std::string error;
  encoding::parseCardText(bytes, settings.track, cards.cards, error);
  std::size_t done = 0;
  const std::string journalPath = folder_ + "/" + id + ".journal";
  const std::lock_guard lock(mutex_);
  if (!running_ && std::filesystem::exists(fileSystemPath(journalPath))) {
    if (const std::unique_ptr<encoding::Journal> journal =
            encoding::Journal::open(journalPath, cards, {}, error)) {
      for (const auto& [line, outcome] : journal->earlier()) {
        done += outcome == encoding::CardOutcome::verified ||
                        (outcome == encoding::CardOutcome::written && !settings.verify)
                    ? 1U
                    : 0U;
      }
    }
  }
  return {200, jsonText(json{{"batch", id}, {"cards", cards.cards.size()}, {"done", done}})};
}

Batches::Started Batches::start(std::string_view bytes, const BatchSettings& settings) {
  const std::string id = batchId(bytes);
  const std::lock_guard lock(mutex_);
  if (running_ && running_->id() == id) {
    return {200, jsonText(json{{"batch", id}})};  // this file's batch runs already
  }
  if (std::optional<Started> refusal = refusedLines(bytes, settings.track)) {
    return *refusal;
  }
  State running = State::idle;
  std::optional<Transaction> transaction = device_.begin(State::batch, running);
  if (!transaction) {
    return {409, jsonText(json{{"error", "the device is busy"}, {"running", stateName(running)}})};
  }
  std::string error;
  const std::string cardsPath = folder_ + "/" + id + ".cards";
  if (!makePrivateFolder(folder_, error) || !keepFile(cardsPath, bytes, error)) {
    return {500, errorObject(error)};
  }
  if (thread_.joinable()) {
    thread_.join();  // the last batch's thread, ended
  }
  auto batch = std::make_shared<Batch>(id);
  batches_[id] = batch;
  running_ = batch;
  thread_ = std::thread(
      [this, batch, cardsPath, settings, transaction = std::move(*transaction)]() mutable {
        run(batch, cardsPath, settings, std::move(transaction));
      });
  return {200, jsonText(json{{"batch", id}})};
}

void Batches::run(const std::shared_ptr<Batch>& batch, const std::string& cardsPath,
                  BatchSettings settings, Transaction transaction) {
  encoding::CardFile cards;
  std::string error;
  std::string summary;  // told once the device is free again, so the page may go on at once
  try {
    if (!encoding::loadCardFile(cardsPath, settings.track, cards, error)) {
      batch->add(errorObject(error));
    } else {
      const encoding::BatchPlan plan{
          cards,
          settings.verify,
          settings.retries,
          folder_ + "/" + batch->id() + ".journal",
          {{device_.setup().port, "the port"}, {device_.setup().plugin, "the plug-in"}}};
      StationBatch events(device_, *batch, cards.track);
      encoding::runBatch(device_.record(), plan, events);
      summary = events.summary();
    }
  } catch (const std::exception&) {
    // Short of memory: the run ends early, its journal resumes it, the station lives on.
    batch->add(errorObject("the station ran short of memory: post the file again to resume"));
  }
  {
    const std::lock_guard lock(mutex_);
    running_.reset();
  }
  { const Transaction ended = std::move(transaction); }
  if (!summary.empty()) {
    batch->add(summary);
  }
  batch->finish();
}

// Finished batches stay in the map, so their events can still be read from the first one.
std::shared_ptr<Batch> Batches::find(const std::string& id) {
  const std::lock_guard lock(mutex_);
  const auto found = batches_.find(id);
  return found == batches_.end() ? nullptr : found->second;
}

// Only asks: the runner learns of it through stopRequested. False means that this batch is not the
// running one, which includes one already ended.
bool Batches::stop(const std::string& id) {
  const std::lock_guard lock(mutex_);
  if (!running_ || running_->id() != id) {
    return false;
  }
  running_->requestStop();
  return true;
}

}  // namespace station
