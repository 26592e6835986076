// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The checked module's settings: the limits it holds a host to, the guard around the read
// buffer, the size of the registry of running transactions, and the words of its reports.
#ifndef TQ4715_CHECKED_CONSTANTS_H
#define TQ4715_CHECKED_CONSTANTS_H

#include <chrono>
#include <cstddef>

namespace checked {

// A purge that takes longer than this does more than discard pending input.
inline constexpr std::chrono::microseconds slowPurge = std::chrono::milliseconds{100};
// A transaction that runs longer than this has no deadline: a person's swipe takes seconds.
inline constexpr std::chrono::microseconds unbounded = std::chrono::seconds{120};

// Bytes on either side of the one-byte read buffer, and what they are filled with.
inline constexpr std::size_t guardBytes = 16;
inline constexpr unsigned char guardFill = 0xA5;

// Transactions watched at once for overlap and reentry; more run unwatched.
inline constexpr std::size_t registrySize = 64;

// The start of every report line, and the environment variables that direct the reports.
inline constexpr char linePrefix[] = "Tq4715-checked";
inline constexpr char logVariable[] = "TQ4715_CHECK_LOG";
inline constexpr char modeVariable[] = "TQ4715_CHECK";
inline constexpr char abortMode[] = "abort";

}  // namespace checked

#endif  // TQ4715_CHECKED_CONSTANTS_H
