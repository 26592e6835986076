// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "capture/capture_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/quoted.h"

namespace capture {
namespace {

// What is wrong with the line, or "".
std::string takeLine(const std::string& line, std::size_t number, bool headed, Capture& capture) {
  if (!headed) {
    return parseHeader(line, capture.header);
  }
  Call call;
  call.line = number;
  std::string what = parseCall(line, call);
  if (what.empty()) {
    capture.calls.push_back(std::move(call));
  }
  return what;
}

}  // namespace

bool readCapture(std::istream& in, Capture& capture, std::string& error) {
  capture = Capture{};
  std::string line;
  std::size_t number = 0;
  bool headed = false;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.find_first_not_of(" \t") == std::string::npos) {
      continue;
    }
    const std::string what = takeLine(line, number, headed, capture);
    if (!what.empty() && in.eof() && headed) {
      // The last line, unfinished and with no line break: the run stopped while writing it.
      capture.cutShort = true;
      break;
    }
    if (!what.empty()) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    }
    headed = true;
  }
  if (!headed) {
    error = "line 1: the file holds no header line";
    return false;
  }
  return true;
}

bool readCaptureFile(const std::string& path, Capture& capture, std::string& error) {
  // A folder opens as a file that reads as nothing; say what it is instead.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    error = cli::shownPath(path) + ": is a folder, not a capture file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = cli::shownPath(path) + ": " + std::strerror(errno);
    return false;
  }
  if (!readCapture(in, capture, error)) {
    error = cli::shownPath(path) + ": " + error;
    return false;
  }
  return true;
}

}  // namespace capture
