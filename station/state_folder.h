// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Where the station keeps its batch files and journals, each a private file of this user's,
// and the folder paths it makes there as the file system takes them.
#ifndef TQ4715_STATION_STATE_FOLDER_H
#define TQ4715_STATION_STATE_FOLDER_H

#include <filesystem>
#include <string>

namespace station {

// POSIX: $XDG_STATE_HOME/tq4715/station, else ~/.local/state/tq4715/station. Windows:
// %LOCALAPPDATA%\tq4715\station (the user's local application data, a folder of their own).
std::string stateFolder();

// A path of the station's (UTF-8, as every path in the programs) for std::filesystem, which on
// Windows would otherwise read it in the ANSI code page and miss a name such as C:\Users\Zoë.
inline std::filesystem::path fileSystemPath(const std::string& utf8) {
  return {std::u8string(utf8.begin(), utf8.end())};
}

}  // namespace station

#endif  // TQ4715_STATION_STATE_FOLDER_H
