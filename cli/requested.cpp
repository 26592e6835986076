// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "cli/requested.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

namespace cli {

bool printRequested(const CLI::App& app, const CLI::ParseError& request, const char* program) {
  app.exit(request);
  std::cout.flush();
  if (!std::cout) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", program);
    return false;
  }
  return true;
}

}  // namespace cli
