// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The time the checks measure purges and transactions by: a monotonic clock. Its own file,
// so that the tests can link a clock they move in place of it.
#ifndef TQ4715_CHECKED_CLOCK_H
#define TQ4715_CHECKED_CLOCK_H

#include <chrono>

namespace checked {

// Time since an arbitrary fixed moment; never goes back.
std::chrono::microseconds now();

}  // namespace checked

#endif  // TQ4715_CHECKED_CLOCK_H
