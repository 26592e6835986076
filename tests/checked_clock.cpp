// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The clock the checked objects are linked with in the tests: the system's, plus however far
// a test has moved it on.
#include "tests/checked_clock.h"

#include <atomic>

#include "checked/clock.h"

namespace {

std::atomic<long long> movedOn{0};  // microseconds

}  // namespace

namespace checked {

std::chrono::microseconds now() {
  const auto system = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return system + std::chrono::microseconds{movedOn.load()};
}

}  // namespace checked

namespace testclock {

bool advance(std::chrono::seconds by) {
  movedOn += std::chrono::duration_cast<std::chrono::microseconds>(by).count();
  return true;
}

}  // namespace testclock
