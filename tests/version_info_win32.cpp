// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Reads a file's version information back as Windows shows it (GetFileVersionInfo and
// VerQueryValue) and checks it against the project's version and names and the file's own.
// Usage: tq_version_info FILE dll|app DESCRIPTION   (FILE's name is its OriginalFilename)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tq_version.h"

namespace {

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
  return static_cast<const char*>(value);
}

int checkFixed(std::vector<char>& info, DWORD fileType) {
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(info.data(), "\\", &value, &length) == 0 ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    std::printf("FAIL: no fixed version information\n");
    return 1;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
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
  if (fixed->dwFileType != fileType) {
    std::printf("FAIL: the file type is %lu, not %lu\n", fixed->dwFileType, fileType);
    ++failures;
  }
  return failures;
}

// The file's name without its folder: what OriginalFilename must say.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[2] : "";
  if (kind != "dll" && kind != "app") {
    std::fprintf(stderr, "usage: tq_version_info FILE dll|app DESCRIPTION\n");
    return 2;
  }
  const char* const file = argv[1];
  const std::string description = argv[3];
  const std::string internalName = baseName(file).substr(0, baseName(file).rfind('.'));
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  std::vector<char> info(size);
  if (size == 0 || GetFileVersionInfoA(file, 0, size, info.data()) == 0) {
    std::printf("FAIL: %s has no version information (error %lu)\n", file, GetLastError());
    return 1;
  }
  int failures = checkFixed(info, kind == "dll" ? VFT_DLL : VFT_APP);
  const Expected strings[] = {
      {"FileVersion", TQ_VERSION},
      {"ProductVersion", TQ_VERSION},
      {"ProductName", "Tq4715"},
      {"InternalName", internalName},
      {"OriginalFilename", baseName(file)},
      {"FileDescription", description},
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
    std::printf("version information ok: %s %s, \"%s\"\n", file, TQ_VERSION, description.c_str());
  }
  return failures > 0 ? 1 : 0;
}
