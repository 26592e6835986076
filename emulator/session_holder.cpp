// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/session_holder.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace emulator {
namespace {

// The child: only calls that are safe after fork() in a threaded process. It makes the
// terminal it was given open the controlling terminal of its new session, tells the parent 0
// or the errno of what failed, then waits for the parent's end of the socket to close.
[[noreturn]] void holdSession(int terminal, int socket) {
  dup2(socket, STDIN_FILENO);
  dup2(terminal, STDOUT_FILENO);
  close_range(STDERR_FILENO, ~0U, 0);  // the pty's master among them
  int failure = 0;
  if (setsid() < 0 || ioctl(STDOUT_FILENO, TIOCSCTTY, 0) != 0) {
    failure = errno;
  }
  close(STDOUT_FILENO);
  if (write(STDIN_FILENO, &failure, sizeof failure) == sizeof failure && failure == 0) {
    char byte = 0;
    ssize_t got = 0;
    do {
      got = read(STDIN_FILENO, &byte, 1);
    } while (got > 0 || (got < 0 && errno == EINTR));
  }
  _exit(0);
}

// The sessions whose controlling terminal the terminal is, by their leaders, for the message
// of a start that failed: " (the controlling terminal of process 1234 (name)'s session)", or
// "" for none.
std::string sessionsOf(const std::string& terminal) {
  struct stat device {};
  if (stat(terminal.c_str(), &device) != 0) {
    return "";
  }
  std::set<long> sessions;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream in(entry.path() / "stat");
    std::string text;
    std::getline(in, text);
    const std::size_t close = text.rfind(')');
    std::istringstream fields(close == std::string::npos ? "" : text.substr(close + 1));
    char state = 0;
    long parent = 0;
    long group = 0;
    long session = 0;
    unsigned long tty = 0;
    fields >> state >> parent >> group >> session >> tty;
    const auto major = static_cast<unsigned>((tty >> 8U) & 0xFFFU);
    const auto minor = static_cast<unsigned>((tty & 0xFFU) | ((tty >> 12U) & 0xFFF00U));
    if (fields && makedev(major, minor) == device.st_rdev) {
      sessions.insert(session);
    }
  }
  std::string names;
  for (const long session : sessions) {
    std::ifstream in("/proc/" + std::to_string(session) + "/comm");
    std::string name;
    std::getline(in, name);
    names += (names.empty() ? "" : ", ") + std::string("process ") + std::to_string(session) +
             (name.empty() ? "" : " (" + name + ")") + "'s session";
  }
  return names.empty() ? "" : " (the controlling terminal of " + names + ")";
}

}  // namespace

std::unique_ptr<SessionHolder> SessionHolder::start(const std::string& terminal,
                                                    std::string& error) {
  // Opened here, while this process holds the pseudo-terminal's master, so that its name
  // is certainly this terminal's: the child may run only after this process has ended, and
  // the number is another terminal's then.
  const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  int sockets[2] = {-1, -1};
  if (fd < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    error = std::string("cannot hold ") + terminal + ": " + std::strerror(errno);
    if (fd >= 0) {
      close(fd);
    }
    return nullptr;
  }
  const pid_t child = fork();
  if (child == 0) {
    holdSession(fd, sockets[1]);
  }
  const int forkError = errno;
  close(fd);
  close(sockets[1]);
  int failure = forkError;
  if (child > 0) {
    ssize_t got = 0;
    do {
      got = read(sockets[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got != sizeof failure) {
      failure = got < 0 ? errno : ECHILD;
    }
  }
  if (failure == 0) {
    return std::unique_ptr<SessionHolder>(new SessionHolder(child, sockets[0]));
  }
  error = "cannot make " + terminal +
          " the controlling terminal of a session of its own: " + std::strerror(failure) +
          (failure == EPERM ? sessionsOf(terminal) : "");
  close(sockets[0]);
  if (child > 0) {
    waitpid(child, nullptr, 0);
  }
  return nullptr;
}

SessionHolder::~SessionHolder() {
  close(socket_);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace emulator
