// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The integrator's host, run as a check runs it: `/bin/sh -c COMMAND` in a process group of
// its own, standard input from /dev/null, its output caught in files, and a watchdog that
// ends the whole group.
#ifndef TQ4715_CONFORM_HOST_PROCESS_H
#define TQ4715_CONFORM_HOST_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "conform/leftovers.h"

namespace conform {

struct HostResult {
  int status = -1;        // the exit status, 128 + the signal if one ended it
  bool timedOut = false;  // the watchdog ended it
  std::string out;
  std::string err;
  double seconds = 0;
  // What it left running outside its group once it had ended: not ended yet, for the checks
  // to look at what they still hold.
  std::vector<Leftover> leftBehind;
  [[nodiscard]] bool succeeded() const { return !timedOut && status == 0; }
};

class HostProcess {
 public:
  // Started at once; outputs go to files in folder.
  HostProcess(const std::string& command, const std::string& folder);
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
  pid_t pid_ = -1;
  std::string outPath_;
  std::string errPath_;
  std::chrono::steady_clock::time_point start_;
  bool reaped_ = false;
};

// Ends every host running now, and its group: safe in a signal handler.
void endRunningHosts();

// The same, run to its end.
HostResult runHost(const std::string& command, const std::string& folder,
                   std::chrono::milliseconds watchdog);

}  // namespace conform

#endif  // TQ4715_CONFORM_HOST_PROCESS_H
