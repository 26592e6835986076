#include "tests/record_source.h"

namespace source {

TqAddDeviceFn addDevice() { return &::addDevice; }

}  // namespace source
