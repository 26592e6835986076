// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Reading a capture file back whole, checking every line before anything is played.
#ifndef TQ4715_CAPTURE_CAPTURE_FILE_H
#define TQ4715_CAPTURE_CAPTURE_FILE_H

#include <istream>
#include <string>
#include <vector>

#include "capture/capture_format.h"

namespace capture {

struct Capture {
  Header header;
  std::vector<Call> calls;
  // The last line had no line break: the run was cut short while writing it, so it was left out.
  bool cutShort = false;
};

// Reads a whole capture, blank lines skipped; on a line that is not valid, returns false with error
// saying "line N: what is wrong".
bool readCapture(std::istream& in, Capture& capture, std::string& error);
// The same from a file; error then starts with the file's path, e.g. "PATH: line 3: ...".
bool readCaptureFile(const std::string& path, Capture& capture, std::string& error);

}  // namespace capture

#endif  // TQ4715_CAPTURE_CAPTURE_FILE_H
