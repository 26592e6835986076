// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <windows.h>

#include "checked/clock.h"

namespace checked {

// The performance counter rather than std::chrono::steady_clock: the module needs no C++
// runtime.
std::chrono::microseconds now() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  const long long seconds = count.QuadPart / frequency.QuadPart;
  const long long rest = count.QuadPart % frequency.QuadPart;
  return std::chrono::seconds{seconds} +
         std::chrono::microseconds{rest * 1000000 / frequency.QuadPart};
}

}  // namespace checked
