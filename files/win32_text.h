// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Text at the Win32 boundary: the host works in UTF-8, the wide API in UTF-16, and a failed
// call is explained in the system's own words.
#ifndef TQ4715_FILES_WIN32_TEXT_H
#define TQ4715_FILES_WIN32_TEXT_H

#include <string>

namespace win32 {

std::wstring widened(const std::string& utf8);
std::string narrowed(const std::wstring& utf16);
// The path as Windows resolves it, with no MAX_PATH bound; a device name such as "COM3" or
// "NUL" becomes \\.\COM3. Empty when it cannot be, with GetLastError saying why.
std::wstring fullPath(const std::wstring& path);
// The system's message for an error code (GetLastError), without its line break and full stop.
std::string systemMessage(unsigned long code);
// The same with its insert %1 (the file a message names, e.g. "Bad EXE format for %1")
// filled in.
std::string systemMessage(unsigned long code, const std::wstring& insert);

}  // namespace win32

#endif  // TQ4715_FILES_WIN32_TEXT_H
