// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Loading a device plug-in the way a host must: load the file, resolve addDevice, get a
// record and check its device kind before anything else.
#ifndef TQ4715_SESSION_PLUGIN_H
#define TQ4715_SESSION_PLUGIN_H

#include <string>

#include "plugin/device_record.h"

namespace session {

inline constexpr const char* expectedKind = "msf";

struct Plugin {
  void* module = nullptr;
  DeviceRecord* record = nullptr;  // null on failure; exitStatus and error say why
  int exitStatus = 0;
  std::string error;
};

Plugin loadPlugin(const std::string& path);
// Frees the record with the C library both sides share, then unloads the module.
void unloadPlugin(Plugin& plugin);

// Tq4715.so in the folder of the running program if it is there, else the installed module
// at the same place relative to the program as in the install (../lib/tq4715/Tq4715.so).
std::string defaultPluginPath();
#if !defined(_WIN32)
// The same for any module of the kit, by its file name (e.g. Tq4715-checked.so).
std::string modulePath(const std::string& fileName);
#endif

}  // namespace session

#endif  // TQ4715_SESSION_PLUGIN_H
