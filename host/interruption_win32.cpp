#include <windows.h>

#include <atomic>
#include <csignal>

#include "host/interruption.h"

namespace host {
namespace {

std::atomic<int> caught{0};

// The signal each console event stands for: Ctrl-C is SIGINT as on POSIX.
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

// Runs on a thread of its own. The system ends the process once the handler returns from a
// close, log-off or shut-down event, so for those it waits for main to finish and exit.
BOOL WINAPI onConsoleEvent(DWORD event) {
  int none = 0;
  caught.compare_exchange_strong(none, signalFor(event));
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void catchInterruptions() { SetConsoleCtrlHandler(&onConsoleEvent, TRUE); }

int interruption() { return caught.load(); }

}  // namespace host
