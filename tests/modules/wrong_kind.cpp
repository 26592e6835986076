// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A plug-in for some other kind of device: the host must refuse it after getName.
#include <cstdlib>

#include "plugin/device_record.h"

namespace {
const char* TQ_ABI otherKind() { return "pos"; }
}  // namespace

extern "C" __attribute__((visibility("default"))) DeviceRecord* TQ_ABI addDevice(void) {
  auto* record = static_cast<DeviceRecord*>(std::calloc(1, sizeof(DeviceRecord)));
  if (record != nullptr) {
    record->getName = otherKind;
  }
  return record;
}
