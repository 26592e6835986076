// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "serial/interrupt.h"
#include "station/console.h"

namespace station {

bool writeLine(std::FILE* stream, const std::string& text) {
  return std::fprintf(stream, "%s\n", text.c_str()) >= 0 && std::fflush(stream) == 0;
}

namespace {

// Whether standard input may be read now: a terminal only while the station is its
// foreground job (a job in the background that reads its terminal would be stopped).
bool inputReadable() { return isatty(STDIN_FILENO) == 0 || tcgetpgrp(STDIN_FILENO) == getpgrp(); }

}  // namespace

void awaitStop(const std::function<void()>& onLine) {
  // Should the station go to the background between the look and the read, the read fails
  // rather than stopping it.
  std::signal(SIGTTIN, SIG_IGN);
  bool input = true;
  while (serial::interruption() == 0) {
    const bool reading = input && inputReadable();
    pollfd wake[2] = {{serial::interruptionFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // In the background the terminal is looked at again each second.
    poll(wake, reading ? 2 : 1, input && !reading ? 1000 : -1);
    if (reading && (wake[1].revents & POLLNVAL) != 0) {
      input = false;  // no standard input at all
      continue;
    }
    if (!reading || (wake[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      continue;
    }
    char line[256];
    const ssize_t got = read(STDIN_FILENO, line, sizeof line);
    if (got <= 0) {
      input = got < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO);
      continue;  // at its end (or closed), standard input is left alone
    }
    if (std::memchr(line, '\n', static_cast<std::size_t>(got)) != nullptr) {
      onLine();
    }
  }
}

}  // namespace station
