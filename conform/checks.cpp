// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The checks' table and the checks of what the host reads and writes; those of the port's
// settings and its use by one host at a time are in port_checks.cpp.
#include <array>
#include <chrono>
#include <optional>
#include <thread>

#include "conform/check.h"
#include "conform/host_text.h"
#include "conform/port_checks.h"
#include "conform/trial.h"

namespace conform {
namespace {

using std::chrono::milliseconds;

constexpr std::array<int, 3> tracks = {2, 3, 23};
// A host that fails on a hung-up line does so at once; a timeout is not prompt.
constexpr double promptSeconds = 5.0;
// How long the slow line takes nothing after the host starts: long enough for its open.
constexpr milliseconds drainAfter{500};
// The line is filled twice, this far apart: the terminal moves bytes on in between.
constexpr milliseconds fillAgainAfter{20};

std::string trackName(int track) { return "read " + std::to_string(track); }

// The guide's sections on what a read leaves in the host's buffer, and what a write does with
// the host's string, which the baseline rows and a read's wrong output cite.
constexpr const char* bufferSection = "what-lands-in-your-buffer";
constexpr const char* stringSection = "what-happens-to-your-string";
// The longest part of a host's output quoted when it does not hold the card's text.
constexpr std::size_t outputShown = 120;

// What the host printed, without its last line break, card data masked, cut to outputShown.
std::string shownOutput(const Trial& trial, const std::string& out) {
  std::string_view text = out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return "\"" + quotedHostText(text, servedData(trial.setup()), outputShown) + "\"";
}

// Why the read did not give the card: a failure, or a timeout when the watchdog ended it;
// nothing when it did.
std::optional<Outcome> readFault(Trial& trial, Port& port, int track) {
  const HostResult result = trial.read(port, track);
  if (trial.gave(result, track)) {
    return std::nullopt;
  }
  return Outcome{
      result.timedOut ? Verdict::timeout : Verdict::fail,
      trackName(track) + ": " +
          (result.succeeded() ? "succeeded, but its output " + shownOutput(trial, result.out) +
                                    " does not hold the card's text (docs/integrators-guide.md#" +
                                    bufferSection + ")"
                              : trial.said(result))};
}

// Why the write did not leave exactly the text on the card; nothing when it did.
std::optional<Outcome> writeFault(Trial& trial, Port& port, int track) {
  const std::string text = textOf(trial.setup().written, track);
  const HostResult result = trial.write(port, track, text);
  const emulator::Card card = port.observed.cardNow();
  const bool two = track == 3 || card.track2 == trial.setup().written.track2;
  const bool three = track == 2 || card.track3 == trial.setup().written.track3;
  if (result.succeeded() && two && three) {
    return std::nullopt;
  }
  return Outcome{result.timedOut ? Verdict::timeout : Verdict::fail,
                 "write " + std::to_string(track) + ": " +
                     (result.succeeded() ? "succeeded, but the card does not hold the text"
                                         : trial.said(result) +
                                               (two && three ? " (the card holds the text)" : ""))};
}

Outcome unusable(const Port& port) { return {Verdict::fail, port.error()}; }

Outcome readBaseline(Trial& trial) {
  for (const int track : tracks) {
    auto port = trial.port();
    if (!port->ok()) {
      return unusable(*port);
    }
    if (auto fault = readFault(trial, *port, track)) {
      return *fault;
    }
  }
  return {Verdict::pass, "reads of 2, 3 and 23 gave the card's tracks (" +
                             std::to_string(trial.setup().card.track2.size()) + " and " +
                             std::to_string(trial.setup().card.track3.size()) + " characters)"};
}

Outcome writeBaseline(Trial& trial) {
  if (trial.setup().writeTemplate.empty()) {
    return {Verdict::skip, "no --write template"};
  }
  for (const int track : tracks) {
    auto port = trial.port();
    if (!port->ok()) {
      return unusable(*port);
    }
    if (auto fault = writeFault(trial, *port, track)) {
      return *fault;
    }
  }
  return {Verdict::pass, "writes of 2, 3 and 23 left exactly their text on the card"};
}

// One read of track 2 on a device with the fault; whether the host discarded its input at
// open into `flushed`, when asked.
Outcome readsThrough(Trial& trial, const FaultPlan& plan, const std::string& passed,
                     bool* flushed = nullptr) {
  auto port = trial.port(plan);
  if (!port->ok()) {
    return unusable(*port);
  }
  if (auto fault = readFault(trial, *port, 2)) {
    return *fault;
  }
  if (flushed != nullptr) {
    const std::lock_guard lock(port->observed.mutex);
    *flushed = port->observed.flushedAtOpen;
  }
  return {Verdict::pass, passed};
}

Outcome staleInput(Trial& trial) {
  // A whole answer of another card, an end mark, a status and line noise.
  const std::string stale =
      "\x1bs" + std::string(trial.setup().card.track2.size(), '7') + "?p?\x1bs31\xff\x7f";
  bool flushed = false;
  Outcome read =
      readsThrough(trial, {Fault::stale, stale, {}},
                   "the bytes waiting at open were discarded; the read gave the card", &flushed);
  if (read.verdict == Verdict::pass && !flushed) {
    return {Verdict::fail,
            "the read gave the card, but the host did not discard its input at open"};
  }
  return read;
}

Outcome lateStatus(Trial& trial) {
  bool flushed = false;
  Outcome read = readsThrough(
      trial, {Fault::late, "p", {}},
      "a status \"p\" just after the flush was dropped; the read gave the card", &flushed);
  if (read.verdict != Verdict::pass) {
    return read;
  }
  if (!flushed) {
    return {Verdict::skip,
            "the host does not discard its input at open, so no status came after "
            "its flush (stale-input judges that)"};
  }
  if (trial.setup().writeTemplate.empty()) {
    return read;
  }
  auto port = trial.port({Fault::late, "q", {}});
  if (!port->ok()) {
    return unusable(*port);
  }
  if (auto fault = writeFault(trial, *port, 2)) {
    fault->evidence += " (after a late status \"q\")";
    return *fault;
  }
  return {Verdict::pass,
          "a late status just after the flush was dropped; the read and the write "
          "gave the right answer"};
}

// A host that must fail by itself, before the watchdog.
Outcome failsAlone(Trial& trial, const FaultPlan& plan, const char* what) {
  auto port = trial.port(plan);
  if (!port->ok()) {
    return unusable(*port);
  }
  const HostResult result = trial.read(*port, 2);
  if (result.timedOut) {
    return {Verdict::timeout,
            std::string("the host did not end by itself on ") + what + "; the watchdog ended it"};
  }
  if (result.succeeded()) {
    return {Verdict::fail, std::string("the host reported success on ") + what};
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", result.seconds);
  return {Verdict::pass,
          std::string("the host failed by itself after ") + seconds + " s: " + trial.said(result)};
}

Outcome chatter(Trial& trial) {
  return failsAlone(trial, {Fault::chatter, "", {}}, "a line that chatters");
}

Outcome silence(Trial& trial) {
  return failsAlone(trial, {Fault::silence, "", {}}, "a silent line");
}

Outcome slowSwipe(Trial& trial) {
  const auto delay = trial.setup().swipeDelay;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(delay).count());
  return readsThrough(
      trial, {Fault::hold, "", delay},
      std::string("the answer came ") + seconds + " s after the command; the read gave the card");
}

Outcome hangUp(Trial& trial) {
  auto port = trial.port({Fault::hangUp, "", {}});
  if (!port->ok()) {
    return unusable(*port);
  }
  const HostResult result = trial.read(*port, 2);
  if (result.timedOut) {
    return {Verdict::timeout, "the host did not end on a hung-up line; the watchdog ended it"};
  }
  if (result.succeeded()) {
    return {Verdict::fail, "the host reported success though the line hung up amid the answer"};
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", result.seconds);
  if (result.seconds > promptSeconds) {
    return {Verdict::fail, std::string("the host failed, but only after ") + seconds + " s"};
  }
  return {Verdict::pass,
          std::string("the host failed after ") + seconds + " s: " + trial.said(result)};
}

Outcome purge(Trial& trial) {
  return readsThrough(trial, {Fault::strayByte, "q", {}},
                      "a stray \"q\" after the end mark was purged; the read gave the card");
}

Outcome wholeWrite(Trial& trial) {
  if (trial.setup().writeTemplate.empty()) {
    return {Verdict::skip, "no --write template"};
  }
  auto port = trial.port({Fault::slowLine, "", {}});
  if (!port->ok()) {
    return unusable(*port);
  }
  // The line is filled before the host starts, so that its writes find no room at first.
  std::size_t filler = 0;
  const std::string block(256, 'x');
  for (int round = 0; round < 2; ++round) {
    for (ssize_t put = 0; (put = ::write(port->fd(), block.data(), block.size())) > 0;) {
      filler += static_cast<std::size_t>(put);
    }
    std::this_thread::sleep_for(fillAgainAfter);
  }
  port->device().filler = filler;
  const std::string text = textOf(trial.setup().written, 2);
  auto host = trial.startWrite(*port, 2, text);
  std::this_thread::sleep_for(drainAfter);
  port->device().drain = true;
  const HostResult result = trial.finish(*port, *host);
  const bool kept = port->observed.cardNow().track2 == text;
  if (result.succeeded() && kept) {
    return {Verdict::pass, "the line took the bytes slowly; the card holds the whole text"};
  }
  return {Verdict::fail, result.succeeded()
                             ? "the host reported success, but the card does not hold "
                               "the whole text"
                             : "write 2 on a slow line: " + trial.said(result)};
}

}  // namespace

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::pass:
      return "pass";
    case Verdict::fail:
      return "fail";
    case Verdict::warn:
      return "warn";
    case Verdict::skip:
      return "skip";
    case Verdict::notRun:
      return "not run";
    case Verdict::timeout:
      return "timeout";
  }
  return "fail";
}

std::optional<Verdict> verdictNamed(std::string_view name) {
  for (const Verdict verdict : {Verdict::pass, Verdict::fail, Verdict::warn, Verdict::skip,
                                Verdict::notRun, Verdict::timeout}) {
    if (name == verdictName(verdict)) {
      return verdict;
    }
  }
  return std::nullopt;
}

const std::vector<Check>& checks() {
  static const std::vector<Check> all = {
      {"read", "Reads of 2, 3 and 23 give the card's tracks.", bufferSection, true, readBaseline},
      {"write", "Writes of 2, 3 and 23 leave exactly the text on the card.", stringSection, true,
       writeBaseline},
      {"stale-input", "Discard stale input at open.", "a-hosts-duties", false, staleInput},
      {"late-status", "Wait for a quiet line after the flush.", "a-hosts-duties", false,
       lateStatus},
      {"chatter", "Bound the whole transaction in read.", "a-hosts-duties", false, chatter},
      {"silence", "Bound the whole transaction in read.", "a-hosts-duties", false, silence},
      {"slow-swipe", "Choose the timeout's unit: long enough for a person's swipe.",
       "a-hosts-duties", false, slowSwipe},
      {"hang-up", "A read on a line that hung up fails.", "a-hosts-duties", false, hangUp},
      {"exclusive", "One transaction per record and channel at a time: open the port exclusively.",
       "a-hosts-duties", false, exclusive},
      {"whole-write", "Send all the bytes in write.", "a-hosts-duties", false, wholeWrite},
      {"raw-line", "A raw line: 8N1, no echo, no line editing, no translation, no flow control.",
       "a-hosts-duties", false, rawLine},
      {"purge", "purge discards pending input only.", "a-hosts-duties", false, purge},
      {"release", "close restores what open changed and releases the port.", "a-hosts-duties",
       false, release},
      {"cancel", "To cancel, make the pending read fail: the host ends and releases the port.",
       "a-hosts-duties", false, cancel},
      {"checked",
       "The host's answers to the module's channel calls are right (the checked module).",
       "the-checked-module", false, nullptr},
  };
  return all;
}

Row rowOf(const Check& check, Verdict verdict, std::string evidence) {
  Row row;
  row.id = check.id;
  row.duty = check.duty;
  row.verdict = verdict;
  row.evidence = std::move(evidence);
  return row;
}

const Check* checkNamed(std::string_view id) {
  for (const Check& check : checks()) {
    if (id == check.id) {
      return &check;
    }
  }
  return nullptr;
}

}  // namespace conform
