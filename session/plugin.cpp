// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "session/plugin.h"

#if defined(_WIN32)
#include <windows.h>

#include "files/win32_text.h"
#else
#include <unistd.h>
#endif

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/quoted.h"
#include "session/module_loader.h"
#include "session/results.h"

namespace session {
namespace {

#if defined(_WIN32)
constexpr const char* folderSeparators = "/\\:";
#else
constexpr const char* folderSeparators = "/";
#endif

}  // namespace

Plugin loadPlugin(const std::string& path) {
  Plugin plugin;
  // A bare file name means the file here, not a search of the library path.
  const std::string file =
      path.find_first_of(folderSeparators) == std::string::npos ? "./" + path : path;
  plugin.module = loader::load(file.c_str());
  const std::string shown = cli::shownPath(path);
  if (plugin.module == nullptr) {
    plugin.exitStatus = exitNoModule;
    // The loader's words name the path too.
    plugin.error = "cannot load plug-in " + shown + ": " + cli::shownPath(loader::error());
    return plugin;
  }
  auto* add = reinterpret_cast<TqAddDeviceFn>(loader::symbol(plugin.module, "addDevice"));
  if (add == nullptr) {
    plugin.exitStatus = exitNoEntry;
    plugin.error = "not a device plug-in: " + shown + " has no addDevice";
    return plugin;
  }
  DeviceRecord* record = add();
  if (record == nullptr) {
    plugin.exitStatus = exitNoRecord;
    plugin.error = "addDevice of " + shown + " returned no record";
    return plugin;
  }
  const char* kind = record->getName != nullptr ? record->getName() : nullptr;
  if (kind == nullptr || std::strcmp(kind, expectedKind) != 0) {
    plugin.exitStatus = exitWrongKind;
    plugin.error = "wrong device kind: " + shown + " drives " +
                   cli::quoted(kind != nullptr ? kind : "") + ", not \"" + expectedKind + "\"";
    std::free(record);
    return plugin;
  }
  // Every slot the host calls is there, or the plug-in is refused before it is called.
  const char* missing = record->readCard == nullptr    ? "readCard"
                        : record->writeCard == nullptr ? "writeCard"
                                                       : nullptr;
  if (missing != nullptr) {
    plugin.exitStatus = exitNoEntry;
    plugin.error = "not a device plug-in: the record of " + path + " has no " + missing;
    std::free(record);
    return plugin;
  }
  plugin.record = record;
  return plugin;
}

void unloadPlugin(Plugin& plugin) {
  std::free(plugin.record);
  plugin.record = nullptr;
  if (plugin.module != nullptr) {
    loader::unload(plugin.module);
    plugin.module = nullptr;
  }
}

#if defined(_WIN32)
std::string defaultPluginPath() {
  std::wstring self(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
         self.size()) {
    self.resize(self.size() * 2);
  }
  self.resize(length);
  const std::size_t slash = self.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : self.substr(0, slash);
  return win32::narrowed(folder) + "\\Tq4715.dll";
}
#else
std::string modulePath(const std::string& fileName) {
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : "";
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  // The build puts the module beside the program; an install puts it in its own folder.
  std::string beside = folder + "/" + fileName;
  if (access(beside.c_str(), F_OK) == 0) {
    return beside;
  }
  // A path to show and to load: /usr/lib/…, not /usr/bin/../lib/…; the folder is the
  // program's real one already.
  return (std::filesystem::path(folder) / TQ_MODULE_FROM_PROGRAM)
      .lexically_normal()
      .replace_filename(fileName)
      .string();
}

std::string defaultPluginPath() { return modulePath("Tq4715.so"); }
#endif

}  // namespace session
