// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/leftovers.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace conform {
namespace {

struct Status {
  char state = '?';
  pid_t parent = -1;
  pid_t group = -1;
  std::string command;
};

// From /proc/PID/stat: "PID (COMMAND) STATE PPID PGRP ..."; the command may hold ") ".
bool statusOf(pid_t pid, Status& status) {
  // A process may end between the listing and this read: the text then stays empty, no bracket is
  // found, and the caller gets false and skips it.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const std::size_t open = text.find('(');
  // The last bracket, not the next one: "12 (a) b) S 1 12" gives the command "a) b", state S,
  // parent 1 and group 12.
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    return false;
  }
  status.command = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  rest >> status.state >> status.parent >> status.group;
  return static_cast<bool>(rest);
}

std::vector<pid_t> processes() {
  std::vector<pid_t> pids;
  // A folder that cannot be opened gives an empty list instead of an exception.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
      pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return pids;
}

std::string nameOf(pid_t pid, const std::string& command) {
  return "process " + std::to_string(pid) + " (" + command + ")";
}

// Compares device numbers, not paths, so a terminal opened through a link or a second node still
// matches. A process whose fd folder this one may not read counts as not holding it.
bool holds(pid_t pid, dev_t device) {
  std::error_code ignored;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    struct stat file {};
    if (stat(entry.path().c_str(), &file) == 0 && S_ISCHR(file.st_mode) && file.st_rdev == device) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Orphans then go to this process instead of init, which is what lets childrenOutside find them by
// their parent.
void adoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<Leftover> childrenOutside(const std::set<pid_t>& groups) {
  std::vector<Leftover> found;
  const pid_t self = getpid();
  for (const pid_t pid : processes()) {
    Status status;
    if (!statusOf(pid, status) || status.parent != self || groups.contains(status.group)) {
      continue;
    }
    // One that has ended is left unreaped, so that its number is not given to another
    // process before endAll.
    if (status.state == 'Z') {
      continue;
    }
    found.push_back({pid, status.command});
  }
  return found;
}

// Goes by group alone, so grandchildren count too, whoever their parent is.
std::vector<Leftover> membersOf(pid_t group) {
  std::vector<Leftover> found;
  for (const pid_t pid : processes()) {
    Status status;
    if (statusOf(pid, status) && status.group == group && status.state != 'Z') {
      found.push_back({pid, status.command});
    }
  }
  return found;
}

void endAll(const std::vector<Leftover>& leftovers) {
  for (const Leftover& leftover : leftovers) {
    // SIGKILL cannot be caught, so the wait after it ends; on a child already ended it does
    // nothing, and the wait just reaps. For a process that is not a child, waitpid returns at once
    // with an error.
    kill(leftover.pid, SIGKILL);
    waitpid(leftover.pid, nullptr, 0);
  }
}

std::string holdersOf(const std::string& path) {
  struct stat port {};
  if (stat(path.c_str(), &port) != 0 || !S_ISCHR(port.st_mode)) {
    return "";
  }
  std::string names;
  const pid_t self = getpid();
  for (const pid_t pid : processes()) {
    Status status;
    // The fd walk comes last, as it is the costliest test.
    if (pid != self && statusOf(pid, status) && status.state != 'Z' && holds(pid, port.st_rdev)) {
      names += (names.empty() ? "" : ", ") + nameOf(pid, status.command);
    }
  }
  return names;
}

}  // namespace conform
