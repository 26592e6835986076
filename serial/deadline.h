// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The time one transaction may take, from the channel's open to its close, and how long any
// wait inside it may still last.
#ifndef TQ4715_SERIAL_DEADLINE_H
#define TQ4715_SERIAL_DEADLINE_H

#include <chrono>
#include <string>

namespace serial {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // From now on, for ms milliseconds; 0: no deadline.
  void start(int ms);
  [[nodiscard]] bool passed() const;
  // How long a wait that would end at `until` may last, in whole milliseconds rounded up,
  // cut short at the deadline: 0 once either has come.
  [[nodiscard]] int waitMs(Clock::time_point until) const;
  // The fault once it has passed, e.g. "the deadline of 30 s passed".
  [[nodiscard]] std::string fault() const;

 private:
  int ms_ = 0;
  Clock::time_point end_;
};

// Milliseconds from now until `until`, rounded up; 0 once it has come.
int msUntil(Deadline::Clock::time_point until);

}  // namespace serial

#endif  // TQ4715_SERIAL_DEADLINE_H
