// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Reads a DLL's version information back as Windows shows it (GetFileVersionInfo and
// VerQueryValue) and checks it against the project's version and names.
// Usage: tq_dll_version PATH\Tq4715.dll
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tq_version.h"

namespace {

// Loads the version resource of the DLL named on the command line into one buffer, then compares
// its numeric block and its named strings with the values compiled into this program. Mismatches
// are printed and counted rather than ending the run, so one run reports them together; the exit
// status is 0 when everything matches, 1 for a failed check and 2 for wrong usage.
struct Expected {
  const char* key;
  std::string value;
};

// A string of the US English, Unicode block the resource declares; "" when it is missing.
std::string stringValue(std::vector<char>& info, const char* key) {
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(info.data(), path.c_str(), &value, &length) == 0 || length == 0) {
    return "";
  }
  // VerQueryValueA points value into info, so the text is copied out here and the result does not
  // depend on the buffer.
  return static_cast<const char*>(value);
}

int checkFixed(std::vector<char>& info) {
  void* value = nullptr;
  UINT length = 0;
  // The path "\\" selects the root block; its length is in bytes and is checked before the cast
  // below reads the structure.
  if (VerQueryValueA(info.data(), "\\", &value, &length) == 0 ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    std::printf("FAIL: no fixed version information\n");
    return 1;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  // Each DWORD packs two 16-bit parts: 1.2.3 gives high 0x00010002 and low 0x00030000, so the
  // fourth part of the DLL's version must be 0.
  const DWORD high = (DWORD{TQ_VERSION_MAJOR} << 16U) | DWORD{TQ_VERSION_MINOR};
  const DWORD low = DWORD{TQ_VERSION_PATCH} << 16U;
  int failures = 0;
  if (fixed->dwFileVersionMS != high || fixed->dwFileVersionLS != low) {
    std::printf("FAIL: the file version is not %s\n", TQ_VERSION);
    ++failures;
  }
  if (fixed->dwProductVersionMS != high || fixed->dwProductVersionLS != low) {
    std::printf("FAIL: the product version is not %s\n", TQ_VERSION);
    ++failures;
  }
  if (fixed->dwFileType != VFT_DLL) {
    std::printf("FAIL: the file type is not a DLL\n");
    ++failures;
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tq_dll_version DLL\n");
    return 2;
  }
  const char* const dll = argv[1];
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(dll, &ignored);
  std::vector<char> info(size);
  // A size of 0 short-circuits, so the empty buffer is never passed on.
  if (size == 0 || GetFileVersionInfoA(dll, 0, size, info.data()) == 0) {
    std::printf("FAIL: %s has no version information (error %lu)\n", dll, GetLastError());
    return 1;
  }
  int failures = checkFixed(info);
  const Expected strings[] = {
      {"FileVersion", TQ_VERSION},        {"ProductVersion", TQ_VERSION},
      {"ProductName", "Tq4715"},          {"InternalName", "Tq4715"},
      {"OriginalFilename", "Tq4715.dll"}, {"FileDescription", TQ_DESCRIPTION},
  };
  for (const Expected& expected : strings) {
    const std::string actual = stringValue(info, expected.key);
    if (actual != expected.value) {
      std::printf("FAIL: %s is \"%s\", not \"%s\"\n", expected.key, actual.c_str(),
                  expected.value.c_str());
      ++failures;
    }
  }
  if (failures == 0) {
    std::printf("version information ok: %s %s, \"%s\"\n", dll, TQ_VERSION, TQ_DESCRIPTION);
  }
  // The count is reduced to 1 so that two mismatches do not look like the usage status 2.
  return failures > 0 ? 1 : 0;
}
