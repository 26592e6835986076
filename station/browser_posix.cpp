// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// --open on a desktop of freedesktop.org's: xdg-open starts the user's browser on the page.
#include <spawn.h>
#include <unistd.h>  // environ

#include "station/browser.h"

namespace station {

std::string startBrowser(const std::string& page) {
  const std::string url = "file://" + page;
  char program[] = "xdg-open";
  std::string argument = url;
  char* arguments[] = {program, argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0) {
    return "cannot start xdg-open; open " + url + " by hand";
  }
  return "";
}

}  // namespace station
