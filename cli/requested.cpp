// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "cli/requested.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

namespace cli {

// Settles a command line on which the program may have to stop. parseOrExit catches what CLI11
// throws, hands requests with exit code 0 to printRequested and words errors itself.
bool printRequested(const CLI::App& app, const CLI::ParseError& request, const char* program) {
  app.exit(request);
  // Buffered text may fail only when written out, so the flush must precede the test.
  std::cout.flush();
  if (!std::cout) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", program);
    return false;
  }
  return true;
}

int parseOrExit(CLI::App& app, int argc, char** argv, const char* program) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      return printRequested(app, error, program) ? 0 : 1;
    }
    std::fprintf(stderr, "%s: %s\n%s: run %s --help for the options\n", program, error.what(),
                 program, program);
    return 2;
  }
  return -1;
}

}  // namespace cli
