/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/* A plug-in whose record leaves getName null: a host must refuse it, not call it. */
#include <stdlib.h>

#include "plugin/device_record.h"

#if defined(_WIN32)
#define TQ_EXPORT __declspec(dllexport)
#else
#define TQ_EXPORT __attribute__((visibility("default")))
#endif

TQ_EXPORT DeviceRecord* TQ_ABI addDevice(void) {
  return (DeviceRecord*)calloc(1, sizeof(DeviceRecord));
}
