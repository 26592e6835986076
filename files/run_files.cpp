// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "files/run_files.h"

#include "cli/quoted.h"

namespace files {

std::string sameFileRefusal(const std::vector<RunFile>& files) {
  for (std::size_t at = 0; at < files.size(); ++at) {
    const RunFile& file = files[at];
    // A file the run does not write, or one with no key, is passed over here but can still be
    // found as the other of a pair, so a clash shows whichever of the two is listed first.
    for (std::size_t other = 0; other < files.size() && file.written && !file.key.empty();
         ++other) {
      if (other != at && files[other].key == file.key) {
        const std::string& path = file.path.empty() ? files[other].path : file.path;
        return file.label + " and " + files[other].label + " name the same file (" +
               cli::shownPath(path) + "); give each a file of its own";
      }
    }
  }
  return "";
}

}  // namespace files
