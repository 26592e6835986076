// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// --open: the desktop's browser opens the page. The address holds the token, so it is not put
// on a command line that every user of the machine can read (ps): the browser is given a
// private file (0600; on Windows an access list for this user alone) in the station's folder
// that sends it on to the address, removed once the address has been opened. browser_posix.cpp
// starts xdg-open, browser_win32.cpp the shell.
#ifndef TQ4715_STATION_BROWSER_H
#define TQ4715_STATION_BROWSER_H

#include <string>

namespace station {

// The file that sends the browser on; removed once its address has been opened, for the
// token it holds is then spent.
std::string openFile(const std::string& folder);

// "" when the browser was started, else why not.
std::string openBrowser(const std::string& address, const std::string& folder);

// Starts the user's browser on the file page, each platform's way (browser_posix.cpp,
// browser_win32.cpp): "" when started, else why not.
std::string startBrowser(const std::string& page);

}  // namespace station

#endif  // TQ4715_STATION_BROWSER_H
