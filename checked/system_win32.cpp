// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "checked/system.h"

namespace checked {

std::uintptr_t currentThread() { return GetCurrentThreadId(); }

// The variable and the path as UTF-16, so that any file name works whatever the code page.
void appendToFileNamedBy(const char* variable, const char* line) {
  wchar_t name[64];
  if (MultiByteToWideChar(CP_UTF8, 0, variable, -1, name, 64) == 0) {
    return;
  }
  const wchar_t* path = _wgetenv(name);
  if (path == nullptr || *path == L'\0') {
    return;
  }
  std::FILE* file = _wfopen(path, L"a");
  if (file == nullptr) {
    return;
  }
  std::fputs(line, file);
  std::fclose(file);
}

}  // namespace checked
