// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// One check in a process of its own, so that nothing of one check (a device thread, a host
// left behind, a crash) reaches the next: its row comes back through a pipe, and what the
// checked module reported during it from the check's own log file.
#ifndef TQ4715_CONFORM_ISOLATED_H
#define TQ4715_CONFORM_ISOLATED_H

#include "conform/check.h"
#include "conform/setup.h"

namespace conform {

// The environment variable naming the file the checked module appends its faults to.
inline constexpr const char* checkLogVariable = "TQ4715_CHECK_LOG";

Row runIsolated(const Check& check, const Setup& setup);

// Ends the check running now and its hosts, from a signal handler: runIsolated returns soon.
void stopCheck();

}  // namespace conform

#endif  // TQ4715_CONFORM_ISOLATED_H
