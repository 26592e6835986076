#include "host/module_loader.h"

#if defined(_WIN32)
#include <windows.h>

namespace loader {

void* load(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }

void* symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void unload(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

std::string error() { return "Windows error " + std::to_string(GetLastError()); }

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
