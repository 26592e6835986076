// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "host/module_loader.h"

#if defined(_WIN32)
#include <windows.h>

#include "host/win32_text.h"

namespace loader {

// A path with a folder in it is loaded by its full path, so that no search is involved; a bare
// name is looked up in the DLL search path, as LoadLibrary does.
void* load(const char* path) {
  const std::wstring given = win32::widened(path);
  if (given.find_first_of(L"/\\") == std::wstring::npos) {
    return reinterpret_cast<void*>(LoadLibraryW(given.c_str()));
  }
  const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
  if (size == 0 || length == 0 || length >= size) {
    return nullptr;
  }
  full.resize(length);
  return reinterpret_cast<void*>(LoadLibraryW(full.c_str()));
}

void* symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void unload(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

std::string error() { return win32::systemMessage(GetLastError()); }

}  // namespace loader

#else
#include <dlfcn.h>

namespace loader {

void* load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* symbol(void* module, const char* name) { return dlsym(module, name); }

void unload(void* module) { dlclose(module); }

std::string error() {
  const char* text = dlerror();
  return text != nullptr ? text : "no error";
}

}  // namespace loader
#endif
