// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "checked/system.h"

namespace checked {

// pthread_self is in the C library itself (glibc 2.34 and later): no libpthread needed.
std::uintptr_t currentThread() { return static_cast<std::uintptr_t>(pthread_self()); }

void appendToFileNamedBy(const char* variable, const char* line) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') {
    return;
  }
  // "e": the descriptor is not inherited by programs the host starts.
  std::FILE* file = std::fopen(path, "ae");
  if (file == nullptr) {
    return;
  }
  std::fputs(line, file);
  std::fclose(file);
}

}  // namespace checked
