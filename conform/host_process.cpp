// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <set>
#include <thread>

namespace conform {
namespace {

constexpr std::chrono::milliseconds lookForExitEvery{2};
// Once the host has exited, how long what is left in its group has to end by itself, and how
// often it is looked for: the watchdog's bound is for the host, not for what it left.
constexpr std::chrono::milliseconds groupGrace{500};
constexpr std::chrono::milliseconds lookForGroupEvery{20};
// How long a killed group may take to be gone.
constexpr std::chrono::milliseconds killedGoneWithin{2000};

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

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

HostProcess::HostProcess(const std::string& command, LeftInGroup leftInGroup)
    : leftInGroup_(leftInGroup), start_(std::chrono::steady_clock::now()) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || in < 0) {
    for (const int fd : {out[0], out[1], err[0], err[1], in}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
    return;
  }
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(in);
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
  if (pid_ > 0) {
    setpgid(pid_, pid_);  // also here, so that a signal sent at once reaches the group
    addRunning(pid_);
  }
  const pid_t group = pid_;
  output_ = std::make_unique<HostOutput>(out[0], err[0], [group] {
    if (group > 0) {
      kill(-group, SIGKILL);
    }
  });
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

void HostProcess::endGroup() const {
  kill(-pid_, SIGKILL);
  const auto end = std::chrono::steady_clock::now() + killedGoneWithin;
  while (!membersOf(pid_).empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(lookForExitEvery);
  }
}

HostResult HostProcess::wait(std::chrono::milliseconds watchdog) {
  HostResult result;
  if (pid_ <= 0) {
    result.err = "cannot start /bin/sh";
    return result;
  }
  const auto end = start_ + watchdog;
  std::chrono::steady_clock::time_point exited;
  std::vector<Leftover> inGroup;
  int waited = 0;
  for (;;) {
    if (!reaped_ && waitpid(pid_, &waited, WNOHANG) == pid_) {
      reaped_ = true;
      result.status = exitStatus(waited);
      result.seconds = secondsSince(start_);
      exited = std::chrono::steady_clock::now();
    }
    // What is left in the group once the host has exited, ended ones aside.
    if (reaped_ && (!groupAlive(pid_) || (inGroup = membersOf(pid_)).empty())) {
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (reaped_ && leftInGroup_ == LeftInGroup::leftBehind && now - exited >= groupGrace) {
      endGroup();
      break;
    }
    if (now >= end) {
      kill(-pid_, SIGKILL);
      if (!reaped_) {
        waitpid(pid_, &waited, 0);
        reaped_ = true;
        result.timedOut = true;
        result.status = exitStatus(waited);
        result.seconds = std::chrono::duration<double>(watchdog).count();
      }
      inGroup.clear();
      break;
    }
    std::this_thread::sleep_for(reaped_ ? lookForGroupEvery : lookForExitEvery);
  }
  removeRunning(pid_);
  result.leftBehind = inGroup;
  for (Leftover& outside : childrenOutside(runningGroups())) {
    const bool known = std::any_of(inGroup.begin(), inGroup.end(),
                                   [&](const Leftover& left) { return left.pid == outside.pid; });
    if (!known) {
      result.leftBehind.push_back(std::move(outside));
    }
  }
  output_->finish();
  result.out = output_->out().text();
  result.err = output_->err().text();
  result.tooMuch = output_->tooMuch();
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

}  // namespace conform
