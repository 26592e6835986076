// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "session/module_loader.h"

#if defined(_WIN32)
#include <windows.h>

#include "files/win32_text.h"

namespace loader {
namespace {

// Why the last load on this thread failed, as dlerror keeps it.
thread_local std::string lastError;

// The commonest failure named plainly: a DLL built for the other width than this program, which
// Windows reports only as a bad format.
#if defined(_WIN64)
constexpr const char* wrongWidth =
    "it is not a 64-bit Windows DLL (a 32-bit DLL, or not a DLL at all)";
#else
constexpr const char* wrongWidth =
    "it is not a 32-bit Windows DLL (a 64-bit DLL, or not a DLL at all)";
#endif

// The system's words with the path filled in, and the error number.
void* failed(const std::wstring& path, DWORD code) {
  lastError = "Windows error " + std::to_string(code) + ": " + win32::systemMessage(code, path);
  if (code == ERROR_BAD_EXE_FORMAT) {
    lastError = wrongWidth + ("; " + lastError);
  }
  return nullptr;
}

void* loaded(const std::wstring& path) {
  HMODULE module = LoadLibraryW(path.c_str());
  return module != nullptr ? reinterpret_cast<void*>(module) : failed(path, GetLastError());
}

}  // namespace

// A path with a folder in it is loaded by its full path, so that no search is involved; a bare
// name is looked up in the DLL search path, as LoadLibrary does.
void* load(const char* path) {
  const std::wstring given = win32::widened(path);
  if (given.find_first_of(L"/\\") == std::wstring::npos) {
    return loaded(given);
  }
  const std::wstring full = win32::fullPath(given);
  return full.empty() ? failed(given, GetLastError()) : loaded(full);
}

void* symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void unload(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

std::string error() { return lastError; }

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
