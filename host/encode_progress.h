// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What msf-host encode tells a person as it goes. On a terminal: one status line, redrawn in
// place, that asks for each swipe and counts the cards done and failed, the time taken and
// the time left; messages go on lines of their own above it. Elsewhere (a file, a pipe): one
// plain line per card on standard error, for a log.
#ifndef TQ4715_HOST_ENCODE_PROGRESS_H
#define TQ4715_HOST_ENCODE_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

// "0:07", "12:30", "1:02:03".
std::string clockTime(std::chrono::seconds time);

class EncodeProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // total: the cards in the file; done: those already done when the run starts.
  EncodeProgress(std::string what, std::size_t total, std::size_t done, bool terminal,
                 std::FILE* out = stderr);

  // Terminal: the status line asks for a swipe for this card; elsewhere nothing.
  void ask(std::size_t card, const std::string& request);
  // How a card written this run counts: done, failed, or neither (cut short by a signal, to
  // be encoded again).
  enum class Tally : std::uint8_t { done, failed, cutShort };
  // A card written this run ended: counted, and told off a terminal.
  void finished(std::size_t card, std::size_t line, const std::string& outcome, Tally tally);
  // A message of its own line, e.g. a failure's reason, prefixed "msf-host: ".
  void say(const std::string& text);
  // Terminal: the status line is cleared, for the summary.
  void end();

  // "3 done, 1 failed, 0:12 elapsed, about 1:40 left" (no estimate before the first card).
  [[nodiscard]] std::string counts(Clock::time_point now) const;

 private:
  void show(const std::string& line);
  void clear();

  std::string what_;
  std::size_t total_;
  std::size_t done_;
  std::size_t failed_ = 0;
  std::size_t finishedHere_ = 0;  // this run's cards, for the estimate
  bool terminal_;
  std::FILE* out_;
  std::size_t shownLength_ = 0;  // of the status line on the terminal; 0: none shown
  Clock::time_point start_ = Clock::now();
};

}  // namespace host

#endif  // TQ4715_HOST_ENCODE_PROGRESS_H
