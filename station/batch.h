// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Batches from the page: a card file posted as bytes is checked line by line, kept privately
// (0600) with its journal in the station's state folder, both named by the file's hash, and
// encoded by the same engine as msf-host encode in a thread of its own. Posting the same file
// again resumes its batch where its journal left it. Each card's object and the summary are
// kept as events for the page's event stream: they hold no card data.
#ifndef TQ4715_STATION_BATCH_H
#define TQ4715_STATION_BATCH_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "station/device.h"
#include "station/state_folder.h"

namespace station {

struct BatchSettings {
  std::int16_t track = 23;
  bool verify = true;
  int retries = 2;
};

// One run of a card file's batch.
class Batch {
 public:
  explicit Batch(std::string id) : id_(std::move(id)) {}
  [[nodiscard]] const std::string& id() const { return id_; }

  // Event `index` (from 0) into `event` once there is one: false when none came within
  // `wait`, or when the batch has ended with fewer (`ended` then says so).
  bool event(std::size_t index, std::string& event, std::chrono::milliseconds wait, bool& ended);
  void add(const std::string& event);
  void finish();
  [[nodiscard]] bool finished() const;
  // Stop after the card in hand: the engine asks before each card.
  void requestStop() { stop_ = true; }
  [[nodiscard]] bool stopRequested() const { return stop_; }

 private:
  std::string id_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  bool finished_ = false;
  std::atomic<bool> stop_{false};
};

class Batches {
 public:
  Batches(Device& device, std::string folder) : device_(device), folder_(std::move(folder)) {}
  ~Batches();  // stops the batch that runs, and waits for it
  Batches(const Batches&) = delete;
  Batches& operator=(const Batches&) = delete;
  Batches(Batches&&) = delete;
  Batches& operator=(Batches&&) = delete;

  struct Started {
    int status = 0;    // 200, or 400, 409, 422, 500
    std::string body;  // {"batch":ID}, or the error object
  };
  // Checks the file only: {"batch":ID,"cards":N,"done":M}, M the cards its journal has done.
  Started check(std::string_view bytes, const BatchSettings& settings);
  // Checks the file, keeps it and starts its batch, or resumes it.
  Started start(std::string_view bytes, const BatchSettings& settings);
  // The batch of ID, null when there is none.
  std::shared_ptr<Batch> find(const std::string& id);
  // Stops the batch of ID after the card in hand; false when it does not run.
  bool stop(const std::string& id);

 private:
  // The 422 of a file with bad lines, or nothing.
  static std::optional<Started> refusedLines(std::string_view bytes, std::int16_t track);
  void run(const std::shared_ptr<Batch>& batch, const std::string& cardsPath,
           BatchSettings settings, Transaction transaction);

  Device& device_;
  std::string folder_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Batch>> batches_;
  std::shared_ptr<Batch> running_;
  std::thread thread_;
};

}  // namespace station

#endif  // TQ4715_STATION_BATCH_H
