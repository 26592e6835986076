// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>

#include "session/module_loader.h"
#include "tests/record_source.h"

namespace source {

namespace {

// The built module, or the one named by TQ_MODULE (e.g. unpacked from a release archive).
const char* modulePath() {
  const char* chosen = std::getenv("TQ_MODULE");
  return chosen != nullptr && *chosen != '\0' ? chosen : TQ_MODULE_PATH;
}

}  // namespace

// The module is loaded once and stays loaded: records it handed out stay usable.
TqAddDeviceFn addDevice() {
  static const char* const path = modulePath();
  static void* const module = loader::load(path);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, loader::error().c_str());
    return nullptr;
  }
  void* const entry = loader::symbol(module, "addDevice");
  if (entry == nullptr) {
    std::fprintf(stderr, "%s has no addDevice\n", path);
  }
  return reinterpret_cast<TqAddDeviceFn>(entry);
}

}  // namespace source
