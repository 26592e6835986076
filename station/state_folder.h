// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's private folder, for batches' files and journals and --open's file, and the
// folder paths it makes there as the file system takes them.
#ifndef TQ4715_STATION_STATE_FOLDER_H
#define TQ4715_STATION_STATE_FOLDER_H

#include <filesystem>
#include <string>

namespace station {

// POSIX: $XDG_STATE_HOME/tq4715/station, else ~/.local/state/tq4715/station. Windows:
// %LOCALAPPDATA%\tq4715\station (the user's local application data, a folder of their own).
// state_folder_posix.cpp and state_folder_win32.cpp.
std::string stateFolder();

// Makes the folder, or opens it where it is, for this user alone (0700), without following a
// link in its place: a link, anything but a folder and another user's folder are refused.
// False with error saying why.
bool makePrivateFolder(const std::string& folder, std::string& error);

// A path of the station's (UTF-8, as every path in the programs) for std::filesystem, which on
// Windows would otherwise read it in the ANSI code page and miss a name such as C:\Users\Zoë.
inline std::filesystem::path fileSystemPath(const std::string& utf8) {
  return {std::u8string(utf8.begin(), utf8.end())};
}

}  // namespace station

#endif  // TQ4715_STATION_STATE_FOLDER_H
