// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/isolated.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "conform/evidence.h"
#include "conform/host_text.h"
#include "conform/leftovers.h"
#include "conform/trial.h"

namespace conform {
namespace {

// The checks that run the host most often run it this many times; the check's own bound is
// that many watchdogs, and some more.
constexpr int mostRunsPerCheck = 12;
constexpr std::chrono::seconds boundMargin{30};
// How often the parent looks whether the check's process has ended.
constexpr std::chrono::milliseconds lookForCheckEndEvery{50};

std::string checkLogOf(const Setup& setup, const Check& check) {
  return setup.scratch + "/" + check.id + ".check.log";
}

// Runs in the check's own process: the row as JSON.
std::string runHere(const Check& check, const Setup& setup) {
  Trial trial(setup);
  Outcome outcome = check.run(trial);
  // A host that printed more than the bound fails its row, whatever the check made of the
  // runs it ended.
  if (const std::string& tooMuch = trial.printedTooMuch(); !tooMuch.empty()) {
    if (outcome.evidence.find(tooMuch) == std::string::npos) {
      outcome.evidence = tooMuch + "; " + outcome.evidence;
    }
    outcome.verdict = Verdict::fail;
  }
  if (const std::string left = trial.leftBehind(); !left.empty()) {
    outcome.evidence += "; the host left " + left + " running after it exited";
    outcome.verdict = outcome.verdict == Verdict::pass ? Verdict::warn : outcome.verdict;
  }
  nlohmann::json row = {{"verdict", verdictName(outcome.verdict)}, {"evidence", outcome.evidence}};
  const bool failed = outcome.verdict == Verdict::fail || outcome.verdict == Verdict::timeout;
  if (failed && !setup.evidenceDir.empty()) {
    std::string error;
    const std::string path = keepEvidence(setup, check.id, trial.conversation(), error);
    row["capture"] = path;
    if (path.empty()) {
      row["evidence"] = outcome.evidence + " (no capture: " + error + ")";
    } else if (const std::string caveat = replayCaveat(check.id); !caveat.empty()) {
      row["evidence"] = outcome.evidence + " (the capture: " + caveat + ")";
    }
  }
  // The evidence quotes a host's words readably already; a byte that slipped through must
  // not lose the row.
  return row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return;
    }
    done += static_cast<std::size_t>(put);
  }
}

// The child's answer, up to the bound; "" when none came in time. The answer is whole once
// the child has ended, whoever else may hold the pipe; the child is reaped then.
std::string readAnswer(int fd, pid_t child, std::chrono::steady_clock::time_point end,
                       bool& reaped) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return "";
    }
    if (!reaped && waitpid(child, nullptr, WNOHANG) == child) {
      reaped = true;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(
        &ready, 1, reaped ? 0 : static_cast<int>(std::min(left, lookForCheckEndEvery).count()));
    if (polled <= 0) {
      if (reaped) {
        return text;  // ended, and nothing more waits in the pipe
      }
      continue;
    }
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// The checked module's reports, the card data masked: a host may write to the log too.
std::vector<std::string> faultsIn(const std::string& path, const CardData& card) {
  std::vector<std::string> faults;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      faults.push_back(readableBytes(maskedCardData(line, card)));
    }
  }
  return faults;
}

// The check's process running now, for stopCheck.
std::atomic<pid_t> currentCheck{0};
std::atomic<bool> stopping{false};

// In the check's process: SIGINT or SIGTERM ends its hosts with it.
void endWithHosts(int /*signal*/) {
  endRunningHosts();
  _exit(1);
}

}  // namespace

void stopCheck() {
  stopping = true;
  if (const pid_t check = currentCheck.load(); check > 0) {
    kill(check, SIGTERM);
  }
}

Row runIsolated(const Check& check, const Setup& setup) {
  Row row = rowOf(check);
  const std::string log = checkLogOf(setup, check);
  unlink(log.c_str());
  const auto start = std::chrono::steady_clock::now();
  // Not inherited by the hosts: a process a host leaves behind must not hold the row open.
  int answer[2] = {-1, -1};
  if (pipe2(answer, O_CLOEXEC) != 0) {
    row.verdict = Verdict::fail;
    row.evidence = "cannot make a pipe for the check";
    return row;
  }
  const pid_t child = fork();
  if (child == 0) {
    ::signal(SIGINT, endWithHosts);
    ::signal(SIGTERM, endWithHosts);
    ::close(answer[0]);
    // Wine's server and services outlive every Windows program by design: not the host's.
    if (setup.wineCom.empty()) {
      adoptOrphans();
    }
    setenv(checkLogVariable, log.c_str(), 1);
    writeAll(answer[1], runHere(check, setup));
    _exit(0);
  }
  ::close(answer[1]);
  currentCheck = child;
  if (stopping && child > 0) {
    kill(child, SIGTERM);  // a stop that came while the check started
  }
  const auto bound = setup.watchdog * mostRunsPerCheck + boundMargin;
  bool reaped = false;
  const std::string text = child > 0 ? readAnswer(answer[0], child, start + bound, reaped) : "";
  ::close(answer[0]);
  if (child > 0 && !reaped) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  currentCheck = 0;
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const CardData card = servedData(setup);
  row.faults = faultsIn(log, card);
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) {
    row.verdict = Verdict::timeout;
    row.evidence = "the check did not finish";
    return row;
  }
  row.verdict = verdictNamed(parsed.value("verdict", "")).value_or(Verdict::fail);
  // The card's data, however a host spelt it, is masked in the evidence once more as a whole:
  // the check masked each host's words, and this finds what stands across them.
  row.evidence = maskedCardData(parsed.value("evidence", ""), card);
  row.capture = parsed.value("capture", "");
  return row;
}

}  // namespace conform
