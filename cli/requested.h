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

}  // namespace cli

#endif  // TQ4715_CLI_REQUESTED_H
