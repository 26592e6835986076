// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/session_holder.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace emulator {
namespace {

// The child: only calls that are safe after fork() in a threaded process. It tells the
// parent 0 or the errno of what failed, then waits for the parent's end of the socket to
// close.
[[noreturn]] void holdSession(const char* terminal, int socket) {
  dup2(socket, STDIN_FILENO);
  close_range(STDIN_FILENO + 1, ~0U, 0);  // the pty's master among them
  int failure = 0;
  int fd = -1;
  if (setsid() < 0 || (fd = open(terminal, O_RDWR | O_NOCTTY)) < 0 ||
      ioctl(fd, TIOCSCTTY, 0) != 0) {
    failure = errno;
  }
  if (fd >= 0) {
    close(fd);
  }
  if (write(STDIN_FILENO, &failure, sizeof failure) == sizeof failure && failure == 0) {
    char byte = 0;
    ssize_t got = 0;
    do {
      got = read(STDIN_FILENO, &byte, 1);
    } while (got > 0 || (got < 0 && errno == EINTR));
  }
  _exit(0);
}

}  // namespace

std::unique_ptr<SessionHolder> SessionHolder::start(const std::string& terminal,
                                                    std::string& error) {
  int sockets[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    error = std::string("cannot hold ") + terminal + ": " + std::strerror(errno);
    return nullptr;
  }
  const pid_t child = fork();
  if (child == 0) {
    holdSession(terminal.c_str(), sockets[1]);
  }
  const int forkError = errno;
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
          " the controlling terminal of a session of its own: " + std::strerror(failure);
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
