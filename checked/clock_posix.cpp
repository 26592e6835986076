// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <time.h>

#include "checked/clock.h"

namespace checked {

// clock_gettime rather than std::chrono::steady_clock: the module needs no C++ runtime.
std::chrono::microseconds now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return std::chrono::seconds{time.tv_sec} + std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::nanoseconds{time.tv_nsec});
}

}  // namespace checked
