// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "host/encode_progress.h"

#include <utility>

namespace host {
namespace {

// Keeps the tally of a run's cards and prints it, as a status line redrawn in place on a terminal
// or as plain lines elsewhere. ask and finished build their text from cardOf and counts, then pass
// it to show or say. show records the length of what it drew, and say and end use it through clear
// to blank the line first.
constexpr long long secondsPerMinute = 60;
constexpr long long secondsPerHour = 3600;

std::string cardOf(std::size_t card, std::size_t total) {
  return "card " + std::to_string(card) + " of " + std::to_string(total);
}

// Built by insert rather than "0" + text, which g++ 12 takes for an overlapping copy.
std::string twoDigits(long long value) {
  std::string text = std::to_string(value);
  if (value < 10) {
    text.insert(text.begin(), '0');
  }
  return text;
}

}  // namespace

std::string clockTime(std::chrono::seconds time) {
  const long long seconds = time.count() < 0 ? 0 : time.count();
  const long long hours = seconds / secondsPerHour;
  // 3723 seconds leave 123 past the hour, so 2 minutes, and 3 seconds remain: "1:02:03".
  const long long minutes = seconds % secondsPerHour / secondsPerMinute;
  const std::string rest = twoDigits(seconds % secondsPerMinute);
  if (hours > 0) {
    return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + rest;
  }
  return std::to_string(minutes) + ":" + rest;
}

EncodeProgress::EncodeProgress(std::string what, std::size_t total, std::size_t done, bool terminal,
                               std::FILE* out)
    : what_(std::move(what)), total_(total), done_(done), terminal_(terminal), out_(out) {}

std::string EncodeProgress::counts(Clock::time_point now) const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
  std::string text = std::to_string(done_) + " done, " + std::to_string(failed_) + " failed, " +
                     clockTime(elapsed) + " elapsed";
  // Unsigned: done and failed together must not exceed the total, or this wraps to a huge count.
  const std::size_t left = total_ - done_ - failed_;
  if (finishedHere_ > 0 && left > 0) {
    // Averages this run's cards only, since cards done before it took none of the elapsed time.
    // With 4 finished in 20 s and 10 left, each takes 5 s: "about 0:50 left".
    const auto each = std::chrono::duration<double>(now - start_) / finishedHere_;
    text += ", about " + clockTime(std::chrono::duration_cast<std::chrono::seconds>(each * left)) +
            " left";
  }
  return text;
}

void EncodeProgress::ask(std::size_t card, const std::string& request) {
  if (terminal_) {
    show(cardOf(card, total_) + ": " + request + "  [" + counts(Clock::now()) + "]");
  }
}

void EncodeProgress::finished(std::size_t card, std::size_t line, const std::string& outcome,
                              Tally tally) {
  ++finishedHere_;
  if (tally != Tally::cutShort) {
    ++(tally == Tally::failed ? failed_ : done_);
  }
  const std::string text = cardOf(card, total_) + " (line " + std::to_string(line) +
                           "): " + outcome + "; " + counts(Clock::now());
  if (terminal_) {
    show(text);
  } else {
    say(text);
  }
}

void EncodeProgress::say(const std::string& text) {
  clear();
  std::fprintf(out_, "msf-host: %s%s\n", what_.c_str(), text.c_str());
  std::fflush(out_);
}

void EncodeProgress::end() { clear(); }

// Drawn over the last one from the line's start, spaces covering what is longer of it: no
// terminal control sequence, which a Windows console may print as it is.
void EncodeProgress::show(const std::string& line) {
  // Compared before subtracting because the sizes are unsigned. A 42-character line over a
  // 50-character one gets 8 spaces.
  const std::string cover(shownLength_ > line.size() ? shownLength_ - line.size() : 0, ' ');
  std::fprintf(out_, "\r%s%s", line.c_str(), cover.c_str());
  std::fflush(out_);
  shownLength_ = line.size();
}

void EncodeProgress::clear() {
  if (shownLength_ > 0) {
    // The second return puts the cursor back at the line's start, where the next text begins.
    std::fprintf(out_, "\r%s\r", std::string(shownLength_, ' ').c_str());
    shownLength_ = 0;
  }
}

}  // namespace host
