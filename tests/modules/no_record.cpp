// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A plug-in whose addDevice gives no record, as one that is out of memory does.
#include "plugin/device_record.h"

extern "C" __attribute__((visibility("default"))) DeviceRecord* TQ_ABI addDevice(void) {
  return nullptr;
}
