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
  return reinterpret_cast<TqAddDeviceFn>(loader::symbol(module, "addDevice"));
}

}  // namespace source
