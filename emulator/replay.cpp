// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/replay.h"

#include <algorithm>

#include "cli/counted.h"

namespace emulator {
namespace {

using cli::counted;

std::string hexByte(char byte) { return capture::toHex(std::string_view(&byte, 1)); }

std::string where(std::size_t call, std::size_t line) {
  return "call " + std::to_string(call + 1) + " (line " + std::to_string(line) + ")";
}

}  // namespace

Replay::Replay(const capture::Capture& capture, bool realtime, bool logMatches,
               Clock::time_point now, bool maskReports)
    : realtime_(realtime),
      logMatches_(logMatches),
      redacted_(capture.header.redacted),
      maskReports_(maskReports || capture.header.redacted),
      calls_(capture.calls.size()) {
  build(capture);
  if (!atEnd() && step().expected.empty()) {
    matched(now);  // the device spoke before the host's first write
  }
}

// Cuts the calls into transactions of steps; a transaction without a write leaves the
// device nothing to do and is dropped.
void Replay::build(const capture::Capture& capture) {
  Transaction current;
  std::int64_t stepUs = 0;
  bool silent = false;            // a read of this step got no byte
  capture::Redactor shownWrites;  // masks a clear capture's writes for the reports
  const auto finish = [&] {
    if (!current.empty()) {
      transactions_.push_back(std::move(current));
    }
    current.clear();
  };
  for (std::size_t index = 0; index < capture.calls.size(); ++index) {
    const capture::Call& call = capture.calls[index];
    switch (call.op) {
      case capture::Op::open:
      case capture::Op::close:
        finish();
        stepUs = call.us;
        silent = false;
        break;
      case capture::Op::write:
        current.push_back(
            Step{index,
                 call.line,
                 call.bytes,
                 maskReports_ && !redacted_ ? shownWrites.fromHost(call.bytes) : call.bytes,
                 {}});
        stepUs = call.us;
        silent = false;
        break;
      case capture::Op::read:
        if (call.bytes.empty()) {
          silent = true;
          break;
        }
        if (current.empty()) {
          current.push_back(Step{index, call.line, "", "", {}});  // the device spoke first
        }
        current.back().answers.push_back(Answer{
            call.bytes, realtime_ || silent
                            ? std::chrono::microseconds(std::max<std::int64_t>(0, call.us - stepUs))
                            : std::chrono::microseconds(0)});
        break;
      case capture::Op::purge:
        break;
    }
  }
  finish();
}

void Replay::receive(std::string_view bytes, Clock::time_point now,
                     const Undelivered& undelivered) {
  for (const char byte : bytes) {
    const char masked = hostBytes_.fromHost(byte);
    take(redacted_ ? masked : byte, maskReports_ ? masked : byte, now, undelivered);
  }
}

// byte as it is compared, shown as the reports show it.
void Replay::take(char byte, char shown, Clock::time_point now, const Undelivered& undelivered) {
  if (!inStep_) {
    resync(byte, now, undelivered);
    return;
  }
  if (atEnd()) {
    if (!overrun_) {
      overrun_ = true;
      reports_.push_back("the host sent " + hexByte(shown) + " after the end of the capture (" +
                         counted(calls_, "call") + ")");
      if (firstDeparture_.empty()) {
        firstDeparture_ = "after the end of the capture";
      }
    }
    return;
  }
  if (step_ == 0 && offset_ == 0) {
    beginTransaction(undelivered);
  }
  const std::string& expected = step().expected;
  if (byte != expected[offset_]) {
    depart(shown);
    resync(byte, now, undelivered);
    return;
  }
  if (++offset_ == expected.size()) {
    matched(now);
  }
}

// Masked, two bytes that differ may show the same: they then differ in value only (a digit
// for another digit, a letter for another letter), and the report says so; bytes that show
// apart differ in their class, which their masked values show.
void Replay::depart(char shown) {
  const Step& current = step();
  const std::string place = where(current.call, current.line);
  const char expected = current.shown[offset_];
  const std::string difference =
      expected == shown ? ", in value only: both are masked as " + hexByte(shown)
                        : ": expected " + hexByte(expected) + ", got " + hexByte(shown);
  reports_.push_back(place + ": the host's write differs from the capture at byte offset " +
                     std::to_string(offset_) + difference +
                     " (the captured write: " + capture::toHex(current.shown) +
                     "); nothing more is answered in this transaction");
  if (departures_++ == 0) {
    firstDeparture_ = place + ", byte offset " + std::to_string(offset_);
  }
  inStep_ = false;
  queue_.clear();
  window_.clear();
  ++transaction_;
  step_ = 0;
  offset_ = 0;
}

// The host's first byte of a transaction: what the one before still had to answer never
// reaches it now.
void Replay::beginTransaction(const Undelivered& undelivered) {
  std::size_t dropped = undelivered ? undelivered() : 0;
  for (const Pending& pending : queue_) {
    dropped += pending.bytes.size();
  }
  queue_.clear();
  if (dropped == 0 || transaction_ == 0) {
    return;
  }
  const Step& first = transactions_[transaction_ - 1].front();
  const std::string place = "the transaction from " + where(first.call, first.line);
  reports_.push_back(place + ": " + counted(dropped, "answer byte") + " had not reached the " +
                     "host when it began its next transaction; " +
                     (dropped == 1 ? "it is" : "they are") + " dropped");
  if (departures_++ == 0) {
    firstDeparture_ = place + ", answers not read";
  }
}

// Out of step, the replay waits for the first write of the next transaction.
void Replay::resync(char byte, Clock::time_point now, const Undelivered& undelivered) {
  if (atEnd() || step().expected.empty()) {
    return;
  }
  const std::string& first = step().expected;
  window_ += byte;
  if (window_.size() > first.size()) {
    window_.erase(0, window_.size() - first.size());
  }
  if (window_ != first) {
    return;
  }
  inStep_ = true;
  if (undelivered) {
    undelivered();  // what went out before the departure answers nothing now
  }
  reports_.push_back(
      where(step().call, step().line) +
      ": the host is in step with the capture again, at a transaction's first write");
  offset_ = first.size();
  matched(now);
}

// The step's write is complete: its answers are queued, and empty writes after it match too.
void Replay::matched(Clock::time_point now) {
  do {
    const Step& done = step();
    std::size_t answered = 0;
    for (const Answer& answer : done.answers) {
      queue_.push_back(Pending{now + answer.after, answer.bytes});
      answered += answer.bytes.size();
    }
    bytesAnswered_ += answered;
    if (!done.expected.empty()) {
      ++writesMatched_;
    }
    if (logMatches_) {
      reports_.push_back(where(done.call, done.line) + ": the host wrote [" +
                         capture::toHex(done.shown) + "] as captured; answering " +
                         counted(answered, "byte"));
    }
    offset_ = 0;
    if (++step_ == transactions_[transaction_].size()) {
      ++transaction_;
      step_ = 0;
    }
  } while (!atEnd() && step().expected.empty());
}

std::string Replay::takeDue(Clock::time_point now) {
  std::string due;
  while (!queue_.empty() && queue_.front().due <= now) {
    due += queue_.front().bytes;
    queue_.pop_front();
  }
  return due;
}

std::optional<Replay::Clock::time_point> Replay::nextDue() const {
  if (queue_.empty()) {
    return std::nullopt;
  }
  return queue_.front().due;
}

std::vector<std::string> Replay::takeReports() {
  std::vector<std::string> taken;
  taken.swap(reports_);
  return taken;
}

Replay::Verdict Replay::verdict() const {
  if (departures_ > 0 || overrun_) {
    return Verdict::departed;
  }
  return atEnd() && queue_.empty() ? Verdict::complete : Verdict::unfinished;
}

std::string Replay::summary() const {
  switch (verdict()) {
    case Verdict::complete:
      return "the replay ran to the end of the capture: " + counted(writesMatched_, "write") +
             " matched, " + counted(bytesAnswered_, "byte") + " answered";
    case Verdict::departed:
      return "the replay did not match the capture: the host departed from it first at " +
             firstDeparture_ + " (" + counted(departures_ + (overrun_ ? 1 : 0), "departure") +
             " in all)";
    case Verdict::unfinished:
      break;
  }
  if (atEnd()) {
    return "the replay stopped before the end of the capture: answers were still due";
  }
  return "the replay stopped before the end of the capture: the host has not sent the write of " +
         where(step().call, step().line) + " (" + std::to_string(offset_) + " of " +
         counted(step().expected.size(), "byte") + " came)";
}

}  // namespace emulator
