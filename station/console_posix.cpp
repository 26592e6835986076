// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <poll.h>

#include "serial/interrupt.h"
#include "station/console.h"

namespace station {

bool writeLine(std::FILE* stream, const std::string& text) {
  return std::fprintf(stream, "%s\n", text.c_str()) >= 0 && std::fflush(stream) == 0;
}

std::vector<std::string> programArguments(int argc, char** argv) { return {argv, argv + argc}; }

void awaitStop() {
  while (host::interruption() == 0) {
    pollfd wake{host::interruptionFd(), POLLIN, 0};
    poll(&wake, 1, -1);
  }
}

}  // namespace station
