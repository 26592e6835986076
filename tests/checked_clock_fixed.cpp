// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The built checked module keeps the system's clock: it cannot be moved.
#include "tests/checked_clock.h"

namespace testclock {

bool advance(std::chrono::seconds /*by*/) { return false; }

}  // namespace testclock
