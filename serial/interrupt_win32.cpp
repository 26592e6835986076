// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <windows.h>

#include <atomic>
#include <csignal>

#include "serial/interrupt.h"

namespace serial {
namespace {

std::atomic<int> signalled{0};

// The signal each console event stands for: Ctrl-C is SIGINT, as on POSIX.
int signalFor(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    default:
      return SIGTERM;  // the console closes, the user logs off, the system shuts down
  }
}

// Runs on a thread of its own. The system ends the process as soon as the handler returns
// from a close, log-off or shut-down event, so for those it waits until main has wound up the
// command and exits.
BOOL WINAPI onConsoleEvent(DWORD event) {
  int none = 0;
  signalled.compare_exchange_strong(none, signalFor(event));
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void catchInterruptions() { SetConsoleCtrlHandler(&onConsoleEvent, TRUE); }

int interruption() { return signalled.load(); }

void interruptBy(int signal) {
  int none = 0;
  signalled.compare_exchange_strong(none, signal);
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl-C (SIGINT)";
    case SIGBREAK:
      return "Ctrl-Break (SIGBREAK)";
    case SIGTERM:
      return "the console's closing (SIGTERM)";
    default:
      return "signal " + std::to_string(signal);
  }
}

// The channel looks for an interruption between its short waits; there is nothing to poll.
int interruptionFd() { return -1; }

}  // namespace serial
