// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "serial/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace serial {
namespace {

constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP};

// Atomic, not only volatile: a program of several threads (the station) reads it on each of
// them, and a lock-free atomic is safe in a signal handler.
std::atomic<int> signalled{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Written by the handler and never drained: once interrupted, every poll on it wakes at once,
// whichever thread the signal landed on.
int wake[2] = {-1, -1};

void onSignal(int signal) {
  const int saved = errno;
  int none = 0;
  signalled.compare_exchange_strong(none, signal);
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(wake[1], &byte, 1);
  errno = saved;
}

}  // namespace

void catchInterruptions() {
  if (wake[0] >= 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call returns EINTR. SA_RESETHAND: a second signal, while the
  // first is being wound up, ends the program the usual way.
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (const int signal : caught) {
    sigaction(signal, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

int interruption() { return signalled; }

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

int interruptionFd() { return wake[0]; }

}  // namespace serial
