// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The integrator's host, run as a check runs it: `/bin/sh -c COMMAND` in a process group of
// its own, standard input from /dev/null, its output read from pipes (host_output.h), and a
// watchdog that ends the whole group.
#ifndef TQ4715_CONFORM_HOST_PROCESS_H
#define TQ4715_CONFORM_HOST_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conform/host_output.h"
#include "conform/leftovers.h"

namespace conform {

struct HostResult {
  int status = -1;        // the exit status, 128 + the signal if one ended it
  bool timedOut = false;  // the watchdog ended it
  std::string out;
  std::string err;
  // "standard output" or "standard error" when the host printed more than mostPrinted there,
  // and was ended for it.
  std::string tooMuch;
  double seconds = 0;
  // What it left running once it had ended, outside its group, or in its group past a
  // moment's grace: those outside not ended yet, for the checks to look at what they still
  // hold; those in its group ended.
  std::vector<Leftover> leftBehind;
  [[nodiscard]] bool succeeded() const { return !timedOut && tooMuch.empty() && status == 0; }
};

// What becomes of processes left in the host's group once the host has exited.
enum class LeftInGroup : std::uint8_t {
  leftBehind,  // named and ended after a moment's grace
  waitedFor,   // waited for until the watchdog: Wine's own services stay there a while
};

class HostProcess {
 public:
  // Started at once.
  HostProcess(const std::string& command, LeftInGroup leftInGroup);
  ~HostProcess();  // ends the group if it still runs
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  HostProcess(HostProcess&&) = delete;
  HostProcess& operator=(HostProcess&&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] std::chrono::steady_clock::time_point startedAt() const { return start_; }
  // Sends the signal to the whole group, as a terminal does.
  void signal(int number) const;
  // Waits until the host and every process of its group have ended, or the watchdog has
  // passed (counted from the start); the group is killed then.
  HostResult wait(std::chrono::milliseconds watchdog);

 private:
  // Kills what is left in the group, and waits a moment for it to be gone.
  void endGroup() const;

  pid_t pid_ = -1;
  LeftInGroup leftInGroup_;
  std::chrono::steady_clock::time_point start_;
  bool reaped_ = false;
  std::unique_ptr<HostOutput> output_;
};

// Ends every host running now, and its group: safe in a signal handler.
void endRunningHosts();

}  // namespace conform

#endif  // TQ4715_CONFORM_HOST_PROCESS_H
