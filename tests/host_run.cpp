// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "tests/host_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "tests/process.h"

namespace hostrun {

using namespace std::chrono_literals;

// Starts the program at MSF_HOST_PATH with temporary files as its output, then polls it: awaitErr
// rereads the error file while the program runs, and finish reaps the child and reads both files
// whole. The pid carries the state: above zero the child is not yet reaped, and finish sets it to
// -1 so that the destructor does not kill or wait again. The destructor also closes and removes
// the files, so finish copies their text out first.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Running::Running(const std::vector<std::string>& args, int out) {
  outFd_ = mkstemp(outPath_);
  errFd_ = mkstemp(errPath_);
  std::vector<std::string> argv = {MSF_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  started_ = Clock::now();
  pid_ = process::spawn(std::move(argv), out >= 0 ? out : outFd_, errFd_);
}

Running::~Running() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(outFd_);
  close(errFd_);
  unlink(outPath_);
  unlink(errPath_);
}

void Running::signal(int number) const { kill(pid_, number); }

bool Running::awaitErr(const std::string& text, std::chrono::milliseconds within) const {
  const auto until = Clock::now() + within;
  while (!has(process::slurp(errPath_), text)) {
    if (Clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

Finished Running::finish() {
  Finished run;
  const auto until = Clock::now() + 60s;
  int wait = 0;
  while (pid_ > 0 && waitpid(pid_, &wait, WNOHANG) == 0) {
    if (Clock::now() >= until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &wait, 0);
      // -1 marks the timeout, so status keeps its default of -1; the SIGKILL sent here would
      // otherwise be reported as 256 + 9 = 265.
      wait = -1;
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  run.took = Clock::now() - started_;
  if (pid_ > 0 && wait != -1) {
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 256 + WTERMSIG(wait);
  }
  pid_ = -1;
  run.out = process::slurp(outPath_);
  run.err = process::slurp(errPath_);
  return run;
}

Finished host(const std::vector<std::string>& args) { return Running(args).finish(); }

}  // namespace hostrun
