// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What the checked module needs of the platform besides the C library: the calling thread's
// identity, and the appending of a line to the file an environment variable names.
#ifndef TQ4715_CHECKED_SYSTEM_H
#define TQ4715_CHECKED_SYSTEM_H

#include <cstdint>

namespace checked {

// Nonzero, and different for every thread running at the same time.
std::uintptr_t currentThread();

// Appends line to the file that the environment variable names, when it names one: 0 when
// it did, or it names none, else the errno value of why it could not at once. The host never
// waits on the file: a pipe without a reader, or one that is full, is not written to.
int appendToFileNamedBy(const char* variable, const char* line);

}  // namespace checked

#endif  // TQ4715_CHECKED_SYSTEM_H
