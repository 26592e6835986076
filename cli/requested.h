// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What --help and --version ask for, printed as both programs print it: on standard output,
// and a failure (a closed or full standard output) said on standard error, not kept quiet.
#ifndef TQ4715_CLI_REQUESTED_H
#define TQ4715_CLI_REQUESTED_H

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace cli {

// Prints the help or the version that `request` stands for; false, after "PROGRAM: cannot
// write to standard output" on standard error, when it could not be written.
bool printRequested(const CLI::App& app, const CLI::ParseError& request, const char* program);

// Parses argc/argv into app as msf-emulator and msf-conform do: -1 when the program is to go
// on; otherwise its exit status, 0 after --help or --version (1 when they could not be
// written), or 2 after "PROGRAM: what is wrong" and "PROGRAM: run PROGRAM --help for the
// options" on standard error.
int parseOrExit(CLI::App& app, int argc, char** argv, const char* program);

}  // namespace cli

#endif  // TQ4715_CLI_REQUESTED_H
