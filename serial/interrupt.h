// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Interruptions during a command: SIGINT, SIGTERM and SIGHUP on POSIX (on Windows the
// console's Ctrl-C, Ctrl-Break and close) are caught rather than fatal. The serial channel
// then fails its pending read or write, so the plug-in ends its transaction and closes the
// port, which gives the port its settings back; the program says it was interrupted and exits
// with 128 + the signal's number.
#ifndef TQ4715_SERIAL_INTERRUPT_H
#define TQ4715_SERIAL_INTERRUPT_H

#include <string>

namespace serial {

// Installs the handlers, once, before any port is opened. On POSIX it also ignores SIGPIPE,
// so output to a closed pipe is an error to report, not a silent death.
void catchInterruptions();
// The signal that interrupted the program (SIGINT, ...), 0 while none has.
int interruption();
// "SIGINT", "SIGTERM", ...
std::string signalName(int signal);
#if defined(_WIN32)
// Interrupts the program as a console event does: the end of the session, which a program
// that loads the shell is told in a window message rather than through its console.
void interruptBy(int signal);
#endif
// POSIX: a descriptor that turns readable once interrupted, to poll beside the port.
int interruptionFd();
// The interrupting signal's name, "" while none has: what an encoding's events take.
inline std::string interruptedBy() {
  const int signal = interruption();
  return signal != 0 ? signalName(signal) : "";
}

}  // namespace serial

#endif  // TQ4715_SERIAL_INTERRUPT_H
