/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/* A host project of its own, built against an installed prefix: it includes the installed
 * headers, loads the installed module, which the build names in TQ4715_MODULE (from the CMake
 * package or pkg-config), and the checked module, named in TQ4715_CHECKED_MODULE, and checks
 * the record addDevice returns. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tq4715/device_record.h>

/* Slots 7, 13 and 14 are the plug-in's; every other slot starts as zero. */
static int checkRecord(const DeviceRecord* record) {
  const void* const* slots = (const void* const*)(const void*)record;
  size_t slot;
  for (slot = 0; slot < sizeof(DeviceRecord) / sizeof(void*); ++slot) {
    const int ours = slot == 7 || slot == 13 || slot == 14;
    if ((slots[slot] != NULL) != ours) {
      fprintf(stderr, "slot %zu is %s\n", slot, ours ? "empty" : "not zero");
      return 0;
    }
  }
  return 1;
}

static int checkModule(const char* path) {
  void* module;
  TqAddDeviceFn add;
  DeviceRecord* record;
  int ok;
  module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 0;
  }
  *(void**)(&add) = dlsym(module, "addDevice");
  record = add != NULL ? add() : NULL;
  if (record == NULL) {
    fprintf(stderr, "%s: no addDevice, or no record\n", path);
    return 0;
  }
  ok = checkRecord(record) && strcmp(record->getName(), "msf") == 0;
  printf("%s: %s, kind \"%s\"\n", path, ok ? "record ok" : "WRONG RECORD", record->getName());
  free(record);
  dlclose(module);
  return ok;
}

int main(void) {
  const int ok = checkModule(TQ4715_MODULE);
  return ok && checkModule(TQ4715_CHECKED_MODULE) ? 0 : 1;
}
