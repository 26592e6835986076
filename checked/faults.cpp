// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "checked/faults.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "checked/constants.h"
#include "checked/system.h"

namespace checked {
namespace {

constexpr const char* ids[faultCount] = {
    "read-overrun", "read-result",   "write-result", "overlap",
    "reentry",      "slots-changed", "slow-purge",   "unbounded",
};

// Whether a fault of each kind was reported in this process.
constinit std::atomic<bool> reported[faultCount] = {};

// Said once per process: the log cannot be written, so the reports are on standard error alone.
constinit std::atomic<bool> logRefusalSaid = false;

void sayLogRefused(int why) {
  if (logRefusalSaid.exchange(true)) {
    return;
  }
  std::fprintf(stderr,
               "%s: %s cannot be written at once (%s); the reports go to standard error alone\n",
               linePrefix, logVariable, std::strerror(why));
  std::fflush(stderr);
}

bool abortWanted() {
  const char* mode = std::getenv(modeVariable);
  return mode != nullptr && std::strcmp(mode, abortMode) == 0;
}

}  // namespace

const char* idOf(Fault fault) { return ids[static_cast<int>(fault)]; }

void reportFound(Fault fault, Where where, const char* what) {
  if (reported[static_cast<int>(fault)].exchange(true)) {
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "%s: %s: %s (transaction %lu, call %lu)\n", linePrefix,
                idOf(fault), what, static_cast<unsigned long>(where.transaction),
                static_cast<unsigned long>(where.call));
  std::fputs(line, stderr);
  std::fflush(stderr);
  if (const int why = appendToFileNamedBy(logVariable, line); why != 0) {
    sayLogRefused(why);
  }
  if (abortWanted()) {
    std::abort();
  }
}

}  // namespace checked
