// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include "files/win32_text.h"
#include "station/state_folder.h"

namespace station {

// The user's own local application data, not the roaming profile: the journals belong to
// this machine's device and card files. The folder is the user's alone; each file in it also
// gets an access list for this user alone (files/private_file.h).
std::string stateFolder() {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder) == S_OK) {
    path = folder;
  }
  CoTaskMemFree(folder);
  if (path.empty()) {  // no profile to be had: the folder Windows names in the environment
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size > 1) {
      path.resize(size);
      path.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", path.data(), size));
    }
  }
  return win32::narrowed(path.empty() ? L"." : path) + "\\tq4715\\station";
}

}  // namespace station
