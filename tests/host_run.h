// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host run as a person runs it, for the end-to-end tests: to its end, or left running
// to be signalled, its output caught in files so that neither pipe can fill up.
#ifndef TQ4715_TESTS_HOST_RUN_H
#define TQ4715_TESTS_HOST_RUN_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace hostrun {

using Clock = std::chrono::steady_clock;

// A port no machine has: the runs that must end before any port is opened name it.
inline const std::string noPort = "/nonexistent/ttyS9";

struct Finished {
  int status = -1;  // the exit status; 256 + the signal if one ended it; -1 if it hung
  std::string out;
  std::string err;
  std::chrono::duration<double> took{};
};

// msf-host started with args; standard output goes to `out` instead of a file when given.
class Running {
 public:
  explicit Running(const std::vector<std::string>& args, int out = -1);
  ~Running();  // kills the program if it still runs
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  Running(Running&&) = delete;
  Running& operator=(Running&&) = delete;

  void signal(int number) const;
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Waits until standard error holds text; false if it does not within the bound.
  [[nodiscard]] bool awaitErr(const std::string& text, std::chrono::milliseconds within) const;
  // Waits for the end, within a bound far beyond any case's; a program still running then
  // is killed and reported with status -1.
  Finished finish();

 private:
  char outPath_[32] = "/tmp/msf-host-out-XXXXXX";
  char errPath_[32] = "/tmp/msf-host-err-XXXXXX";
  int outFd_ = -1;
  int errFd_ = -1;
  pid_t pid_ = -1;
  Clock::time_point started_;
};

// Runs msf-host with args to its end.
Finished host(const std::vector<std::string>& args);

bool has(const std::string& text, const std::string& part);

}  // namespace hostrun

#endif  // TQ4715_TESTS_HOST_RUN_H
