// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's private folder: $XDG_STATE_HOME/tq4715/station, else
// ~/.local/state/tq4715/station, for batches' files and journals and --open's file.
#ifndef TQ4715_STATION_STATE_FOLDER_H
#define TQ4715_STATION_STATE_FOLDER_H

#include <string>

namespace station {

std::string stateFolder();

// Makes the folder, or opens it where it is, for this user alone (0700), without following a
// link in its place: a link, anything but a folder and another user's folder are refused.
// False with error saying why.
bool makePrivateFolder(const std::string& folder, std::string& error);

}  // namespace station

#endif  // TQ4715_STATION_STATE_FOLDER_H
