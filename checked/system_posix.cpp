// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "checked/system.h"

namespace checked {

// pthread_self is in the C library itself (glibc 2.34 and later): no libpthread needed.
std::uintptr_t currentThread() { return static_cast<std::uintptr_t>(pthread_self()); }

int appendToFileNamedBy(const char* variable, const char* line) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') {
    return 0;
  }
  // Never waiting (a FIFO without a reader fails at once), never through a link, private
  // whatever the umask, and not inherited by programs the host starts.
  const int fd =
      open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return errno;
  }
  const std::size_t length = std::strlen(line);
  const ssize_t written = write(fd, line, length);
  const int why = written < 0 ? errno : static_cast<std::size_t>(written) < length ? EAGAIN : 0;
  close(fd);
  return why;
}

}  // namespace checked
