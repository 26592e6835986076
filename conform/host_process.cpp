// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace conform {
namespace {

// Runs a shell command in a process group of its own and collects how it ended. The constructor
// forks and enters the group in a shared table; wait polls until the group is empty or the
// deadline has passed, takes it out of the table, then gathers leftovers and output. The
// destructor kills whatever was not waited for.
constexpr std::chrono::milliseconds lookForExitEvery{2};

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
int exitStatus(int waited) {
  return WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
}

// Signal 0 delivers nothing and only tests for existence; EPERM means that processes are there but
// may not be signalled.
bool groupAlive(pid_t group) { return kill(-group, 0) == 0 || errno == EPERM; }

// The groups of the hosts running now: what is in them is theirs, not left behind. Atomic
// slots, so that a signal handler can end them.
constexpr std::size_t mostRunning = 16;
std::array<std::atomic<pid_t>, mostRunning> running{};

void addRunning(pid_t group) {
  for (auto& slot : running) {
    // Reset for each slot, because a failed exchange overwrites it with the slot's value.
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) {
      return;
    }
  }
}

// Clears only a slot that still holds this group, so the destructor may repeat the call after
// wait.
void removeRunning(pid_t group) {
  for (auto& slot : running) {
    pid_t same = group;
    slot.compare_exchange_strong(same, 0);
  }
}

std::set<pid_t> runningGroups() {
  std::set<pid_t> groups;
  for (const auto& slot : running) {
    if (const pid_t group = slot.load(); group > 0) {
      groups.insert(group);
    }
  }
  return groups;
}

}  // namespace

HostProcess::HostProcess(const std::string& command, const std::string& folder)
    : start_(std::chrono::steady_clock::now()) {
  static std::atomic<int> serial{0};
  const std::string name = folder + "/host-" + std::to_string(++serial);
  outPath_ = name + ".out";
  errPath_ = name + ".err";
  const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || in < 0) {
    return;
  }
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    // dup2 leaves close-on-exec off on the copies, so the host keeps these three while the
    // originals close at execv.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  if (pid_ > 0) {
    setpgid(pid_, pid_);  // also here, so that a signal sent at once reaches the group
    addRunning(pid_);
  }
  ::close(out);
  ::close(err);
  ::close(in);
}

HostProcess::~HostProcess() {
  if (pid_ > 0) {
    removeRunning(pid_);
    kill(-pid_, SIGKILL);
    if (!reaped_) {
      waitpid(pid_, nullptr, 0);
    }
  }
}

void HostProcess::signal(int number) const {
  if (pid_ > 0) {
    kill(-pid_, number);
  }
}

HostResult HostProcess::wait(std::chrono::milliseconds watchdog) {
  HostResult result;
  if (pid_ <= 0) {
    result.err = "cannot start /bin/sh";
    return result;
  }
  const auto end = start_ + watchdog;
  int waited = 0;
  // An unreaped shell still counts as a member of its group, so it must be reaped before the group
  // can be seen empty.
  while (!reaped_ || groupAlive(pid_)) {
    if (!reaped_ && waitpid(pid_, &waited, WNOHANG) == pid_) {
      reaped_ = true;
      result.status = exitStatus(waited);
      result.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      continue;
    }
    if (std::chrono::steady_clock::now() >= end) {
      kill(-pid_, SIGKILL);
      // Only a shell still running counts as timed out. If it exits with 0 after 1 s and a
      // background child lingers until a 10 s watchdog, the child is killed but status 0 and 1 s
      // stand.
      if (!reaped_) {
        waitpid(pid_, &waited, 0);
        reaped_ = true;
        result.timedOut = true;
        result.status = exitStatus(waited);
        result.seconds = std::chrono::duration<double>(watchdog).count();
      }
      break;
    }
    std::this_thread::sleep_for(lookForExitEvery);
  }
  // Taken out first, so that the set passed below names only other hosts' groups.
  removeRunning(pid_);
  result.leftBehind = childrenOutside(runningGroups());
  result.out = contentOf(outPath_);
  result.err = contentOf(errPath_);
  unlink(outPath_.c_str());
  unlink(errPath_.c_str());
  return result;
}

// Only kills: reaping and clearing the slots stay with each host's wait or destructor.
void endRunningHosts() {
  for (const auto& slot : running) {
    if (const pid_t group = slot.load(); group > 0) {
      kill(-group, SIGKILL);
    }
  }
}

HostResult runHost(const std::string& command, const std::string& folder,
                   std::chrono::milliseconds watchdog) {
  HostProcess host(command, folder);
  return host.wait(watchdog);
}

}  // namespace conform
