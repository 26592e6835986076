// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The program's arguments as UTF-8 text, whatever the platform's own encoding of them.
#ifndef TQ4715_FILES_PROGRAM_ARGUMENTS_H
#define TQ4715_FILES_PROGRAM_ARGUMENTS_H

#include <string>
#include <vector>

namespace files {

// argv on POSIX; on Windows the wide command line, so that no character is lost to the ANSI
// code page.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace files

#endif  // TQ4715_FILES_PROGRAM_ARGUMENTS_H
