// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "startup/startup.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace startup {

// Prepares descriptors and core limits before other work. open returns the lowest free descriptor,
// so walking up from 0 fills the very one found closed.
void holdStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDONLY) < 0) {
      return;
    }
  }
}

void refuseCoreFiles() {
  const char* allow = std::getenv(allowCoreVariable);
  if (allow != nullptr && std::strcmp(allow, "1") == 0) {
    return;
  }
#if defined(__linux__)
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  // Lowers the hard limit too, so that an unprivileged process cannot raise it again.
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

}  // namespace startup
