// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Processes a host left running after it exited, in a session or process group of its own
// where the watchdog's group kill does not reach them, and the processes holding a port open.
// A check's process adopts whatever its hosts orphan, so that it can name and end them.
#ifndef TQ4715_CONFORM_LEFTOVERS_H
#define TQ4715_CONFORM_LEFTOVERS_H

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace conform {

struct Leftover {
  pid_t pid = -1;
  std::string command;  // as the system names it: "sleep"
};

// Makes this process the parent of every process its descendants orphan.
void adoptOrphans();

// The running children of this process outside the given process groups (the hosts still
// running).
std::vector<Leftover> childrenOutside(const std::set<pid_t>& groups);

// The processes of the group that have not ended.
std::vector<Leftover> membersOf(pid_t group);

// Ends and reaps them (those that ended by themselves are reaped).
void endAll(const std::vector<Leftover>& leftovers);

// The processes other than this one that have the terminal device at path open: "" for none,
// else "process 1234 (sleep), ...".
std::string holdersOf(const std::string& path);

}  // namespace conform

#endif  // TQ4715_CONFORM_LEFTOVERS_H
