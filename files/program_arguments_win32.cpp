// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "files/program_arguments.h"
#include "files/win32_text.h"

namespace files {

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return {argv, argv + argc};
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(win32::narrowed(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace files
