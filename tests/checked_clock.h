// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The checked module's clock as the tests see it: moved on at will when its objects are
// linked in with the tests' clock, fixed to the system's in the built module.
#ifndef TQ4715_TESTS_CHECKED_CLOCK_H
#define TQ4715_TESTS_CHECKED_CLOCK_H

#include <chrono>

namespace testclock {

// Moves the checked module's clock on; false when it cannot be moved.
bool advance(std::chrono::seconds by);

}  // namespace testclock

#endif  // TQ4715_TESTS_CHECKED_CLOCK_H
