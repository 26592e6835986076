// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What msf-host and msf-emulator do first of all, before they open any file or pipe (POSIX).
#ifndef TQ4715_STARTUP_STARTUP_H
#define TQ4715_STARTUP_STARTUP_H

namespace startup {

// The environment variable that, set to "1", lets a developer have core files for debugging.
inline constexpr const char* allowCoreVariable = "TQ4715_ALLOW_CORE";

// A descriptor among 0 to 2 left closed would be taken by the first file opened: a capture
// would take standard error and get the trace, a pseudo-terminal standard output and get
// what is printed. Each closed one is held by /dev/null, read-only, so that writing to it
// fails as it should.
void holdStandardDescriptors();

// A core file would hold the card data in the clear: the process is made non-dumpable (which
// also keeps other processes of the user from reading its memory) and its core limit 0,
// unless TQ4715_ALLOW_CORE=1 is set.
void refuseCoreFiles();

// Both, in this order: the first thing main does.
inline void begin() {
  holdStandardDescriptors();
  refuseCoreFiles();
}

}  // namespace startup

#endif  // TQ4715_STARTUP_STARTUP_H
