// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "checked/system.h"

namespace checked {

std::uintptr_t currentThread() { return GetCurrentThreadId(); }

// The variable and the path as UTF-16, so that any file name works whatever the code page.
int appendToFileNamedBy(const char* variable, const char* line) {
  wchar_t name[64];
  if (MultiByteToWideChar(CP_UTF8, 0, variable, -1, name, 64) == 0) {
    return 0;
  }
  const wchar_t* path = _wgetenv(name);
  if (path == nullptr || *path == L'\0') {
    return 0;
  }
  std::FILE* file = _wfopen(path, L"a");
  if (file == nullptr) {
    return errno != 0 ? errno : EACCES;
  }
  const bool written = std::fputs(line, file) >= 0;
  return std::fclose(file) == 0 && written ? 0 : EIO;
}

}  // namespace checked
