// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "serial/deadline.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace serial {

void Deadline::start(int ms) {
  // A negative time counts as 0, which means no deadline.
  ms_ = std::max(ms, 0);
  end_ = Clock::now() + std::chrono::milliseconds(ms_);
}

// Without a deadline, end_ is no later than now, so ms_ has to be tested first.
bool Deadline::passed() const { return ms_ > 0 && Clock::now() >= end_; }

int Deadline::waitMs(Clock::time_point until) const {
  const int left = msUntil(until);
  return ms_ > 0 ? std::min(left, msUntil(end_)) : left;
}

std::string Deadline::fault() const {
  char seconds[32];
  // %g drops trailing zeros: 30000 ms gives "30", 1500 ms "1.5".
  std::snprintf(seconds, sizeof seconds, "%g", ms_ / 1000.0);
  return std::string("the deadline of ") + seconds + " s passed";
}

int msUntil(Deadline::Clock::time_point until) {
  const auto left = until - Deadline::Clock::now();
  if (left <= Deadline::Clock::duration::zero()) {
    return 0;
  }
  // Rounding down would turn 0.4 ms left into 0, which callers take as time up.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace serial
