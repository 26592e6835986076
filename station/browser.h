// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// --open: the desktop's browser opens the page. The address holds the token, so it is not put
// on a command line that every user of the machine can read (ps): the browser is given a
// private file (0600; on Windows an access list for this user alone) in the station's folder
// that sends it on to the address. browser.cpp starts xdg-open, browser_win32.cpp the shell.
#ifndef TQ4715_STATION_BROWSER_H
#define TQ4715_STATION_BROWSER_H

#include <string>

namespace station {

// "" when the browser was started, else why not.
std::string openBrowser(const std::string& address, const std::string& folder);

}  // namespace station

#endif  // TQ4715_STATION_BROWSER_H
