#include <cstdio>

#include "host/module_loader.h"
#include "tests/record_source.h"

namespace source {

// The module is loaded once and stays loaded: records it handed out stay usable.
TqAddDeviceFn addDevice() {
  static void* const module = loader::load(TQ_MODULE_PATH);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", TQ_MODULE_PATH, loader::error().c_str());
    return nullptr;
  }
  void* const entry = loader::symbol(module, "addDevice");
  if (entry == nullptr) {
    std::fprintf(stderr, "%s has no addDevice\n", TQ_MODULE_PATH);
  }
  return reinterpret_cast<TqAddDeviceFn>(entry);
}

}  // namespace source
