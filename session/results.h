// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What the plug-in's result codes mean to a person, and the exit status of each outcome.
#ifndef TQ4715_SESSION_RESULTS_H
#define TQ4715_SESSION_RESULTS_H

#include <cstdint>
#include <string>

namespace session {

// Exit statuses of msf-host besides those of the result codes (see describe).
enum Exit : int {
  exitOk = 0,
  exitFailure = 1,       // the host itself failed unexpectedly
  exitUsage = 2,         // the command line is wrong
  exitNoModule = 3,      // the plug-in file does not load
  exitNoEntry = 4,       // it has no addDevice
  exitWrongKind = 5,     // its device kind is not "msf"
  exitNoRecord = 6,      // addDevice returned null
  exitNoEmulator = 7,    // no pseudo-terminal for the emulated device
  exitVerifyFailed = 8,  // --verify: the card read back is not what was written
  exitCardsFailed = 9,   // encode: some cards failed, the others are done
  exitUnknownCode = 19,  // a result code this host does not know
};

// Interrupted by a signal: 128 + its number, as a shell reports it.
constexpr int exitInterrupted(int signal) { return 128 + signal; }

// The one result code the host looks at itself.
inline constexpr std::int16_t errUnavailable = -1;

struct Outcome {
  std::string text;  // e.g. "errNoAnswer (-2): the device did not answer in time"
  int exitStatus;    // 0 for success, 11 to 16 for codes -1 to -6
};

// reading tells how to word a success: a byte count, or a write's 0. A cause, when known,
// says what happened in place of the code's general meaning.
Outcome describe(std::int16_t code, bool reading, const std::string& cause = "");

// The code's name: "ok" for success, "errNoAnswer", ..., "unknown" for one this host does
// not know.
std::string codeName(std::int16_t code);

}  // namespace session

#endif  // TQ4715_SESSION_RESULTS_H
