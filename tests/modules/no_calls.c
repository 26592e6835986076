/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/* An "msf" plug-in whose record leaves readCard and writeCard null: a host must refuse it, not
 * call them. */
#include <stdlib.h>

#include "plugin/device_record.h"

#if defined(_WIN32)
#define TQ_EXPORT __declspec(dllexport)
#else
#define TQ_EXPORT __attribute__((visibility("default")))
#endif

static const char* TQ_ABI kind(void) { return "msf"; }

TQ_EXPORT DeviceRecord* TQ_ABI addDevice(void) {
  DeviceRecord* record = (DeviceRecord*)calloc(1, sizeof(DeviceRecord));
  if (record != NULL) {
    record->getName = kind;
  }
  return record;
}
