// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The files one run names: the capture, each encode's journal and card file, the plug-in
// module, the port and standard output. No file the run writes may be another of them under
// any spelling, checked before anything is written.
#ifndef TQ4715_FILES_RUN_FILES_H
#define TQ4715_FILES_RUN_FILES_H

#include <string>
#include <vector>

namespace files {

struct RunFile {
  std::string key;    // fileKey of its path, or standardOutputKey; "" is skipped
  std::string path;   // as given, for the message
  std::string label;  // the option that names it, e.g. "--journal"
  bool written = false;
};

// "--capture and --journal name the same file (PATH); give each a file of its own", for the
// first file written that is another of files; "" when none is.
std::string sameFileRefusal(const std::vector<RunFile>& files);

}  // namespace files

#endif  // TQ4715_FILES_RUN_FILES_H
