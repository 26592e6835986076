// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The device's side of a capture, played back: it takes what the host sends, checks it byte
// for byte against the host's writes in the capture, and answers with the bytes the capture
// shows the device sending before the host's next write.
//
// A device sees no open or close, so the capture's transactions (open to close) are told
// apart by the host's bytes: each one starts with the first write after its open. Once the
// host departs from the capture, nothing more is answered in that transaction; the replay
// takes up the next one when the host sends that transaction's first write. An answer
// belongs to its transaction: when the host begins the next one while answer bytes of the
// one before have not reached it (still unsent, or sent and not read), they are dropped and
// that transaction counts as departed.
//
// A redacted capture holds the card data masked: the replay answers with those bytes, and
// masks what the host sends the same way (capture/redaction.h) before comparing it, so a host
// writing the real card's text matches. Its reports then show the host's bytes masked too, as
// they do for any capture when asked to.
//
// Timing: the answers go out at once, unless the capture shows a read that got no byte, after
// which the rest of that answer keeps its captured spacing, so the host's read times out as it
// did. With realtime every answer byte keeps its captured delay after the host's write.
#ifndef TQ4715_EMULATOR_REPLAY_H
#define TQ4715_EMULATOR_REPLAY_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_file.h"
#include "capture/redaction.h"

namespace emulator {

class Replay {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Verdict : std::uint8_t {
    complete,    // every write of the capture matched and every answer went out
    departed,    // the host sent something else than the capture holds
    unfinished,  // the host has not yet done all that the capture holds
  };

  // logMatches adds a report for every write that matched; maskReports masks the card data in
  // every report, as a redacted capture's reports always are.
  Replay(const capture::Capture& capture, bool realtime, bool logMatches, Clock::time_point now,
         bool maskReports = false);

  // Drops the answer bytes that went out but have not reached the host; how many there were.
  using Undelivered = std::function<std::size_t()>;

  // Takes bytes the host sent, as they arrived at now; undelivered is asked at the start of
  // each transaction.
  void receive(std::string_view bytes, Clock::time_point now, const Undelivered& undelivered = {});
  // The answer bytes due by now, taken off the queue.
  std::string takeDue(Clock::time_point now);
  // When the next answer byte is due; none when nothing is queued.
  [[nodiscard]] std::optional<Clock::time_point> nextDue() const;
  // What happened since the last call, one line each, for a person: mismatches, and with
  // logMatches every matched write.
  std::vector<std::string> takeReports();

  [[nodiscard]] Verdict verdict() const;
  // One line on the whole replay, e.g. "the replay ran to the end of the capture: ...".
  [[nodiscard]] std::string summary() const;

 private:
  struct Answer {
    std::string bytes;
    std::chrono::microseconds after;  // after the host's write matched
  };
  // A host write, and what the device sends before the host's next write.
  struct Step {
    std::size_t call;  // its place in the capture, from 0
    std::size_t line;
    std::string expected;
    std::string shown;  // expected as the reports show it
    std::vector<Answer> answers;
  };
  using Transaction = std::vector<Step>;
  struct Pending {
    Clock::time_point due;
    std::string bytes;
  };

  void build(const capture::Capture& capture);
  void take(char byte, char shown, Clock::time_point now, const Undelivered& undelivered);
  void beginTransaction(const Undelivered& undelivered);
  void resync(char byte, Clock::time_point now, const Undelivered& undelivered);
  void matched(Clock::time_point now);
  void depart(char shown);
  [[nodiscard]] bool atEnd() const { return transaction_ >= transactions_.size(); }
  [[nodiscard]] const Step& step() const { return transactions_[transaction_][step_]; }

  bool realtime_;
  bool logMatches_;
  bool redacted_;     // the host's bytes are compared masked
  bool maskReports_;  // and shown masked
  capture::Redactor hostBytes_;
  std::vector<Transaction> transactions_;
  std::size_t calls_ = 0;
  std::size_t transaction_ = 0;
  std::size_t step_ = 0;
  std::size_t offset_ = 0;  // bytes of the step's write matched so far
  bool inStep_ = true;
  std::string window_;  // the host's last bytes while out of step
  std::size_t departures_ = 0;
  std::string firstDeparture_;
  bool overrun_ = false;  // bytes came after the end of the capture
  std::size_t writesMatched_ = 0;
  std::size_t bytesAnswered_ = 0;
  std::deque<Pending> queue_;
  std::vector<std::string> reports_;
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_REPLAY_H
