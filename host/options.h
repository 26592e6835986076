// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host's options and the parsing of its whole command line: the option table (CLI11)
// and the command words (command_line.h).
#ifndef TQ4715_HOST_OPTIONS_H
#define TQ4715_HOST_OPTIONS_H

#include <string>
#include <vector>

#include "emulator/device.h"
#include "host/command_line.h"
#include "host/encoding_options.h"

namespace CLI {
class App;
}

namespace host {

struct Options {
  std::string plugin;
  std::string port;
  int baud = 9600;
  int timeoutUnitMs = 1000;
  double deadlineSeconds = 30;
  bool trace = false;
  bool redact = false;        // the trace and --json mask the card data
  std::string capture;        // a file for every channel call, or ""
  bool captureClear = false;  // the capture keeps the card data as it was
  bool captureForce = false;  // the capture replaces a file that is not one
  bool raw = false;
  bool emulate = false;
  emulator::DeviceOptions device;  // what --emulate emulates
  EncodingOptions encoding;        // --verify, --retries, --json, encode's own
};

// The option table, with the help text's description and footer.
void addOptions(CLI::App& app, Options& options);

// Fills options and commands from the program's arguments, its name first. Returns -1 to go
// on; otherwise the exit status, with help, the version or the error already printed.
int parseCommandLine(CLI::App& app, const std::vector<std::string>& arguments,
                     std::vector<Command>& commands);

// The deadline in whole milliseconds, as the serial channel takes it; 0: none.
int deadlineMs(const Options& options);

}  // namespace host

#endif  // TQ4715_HOST_OPTIONS_H
