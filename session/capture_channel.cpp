// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "session/capture_channel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/quoted.h"
#include "files/private_file.h"

namespace session {
namespace {

// A zero or negative count gives an empty string; without the test, the cast to size_t would turn
// -1 into a huge length.
std::string bytesOf(const void* bytes, std::int32_t count) {
  return count > 0 ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(count))
                   : std::string();
}

capture::Call call(capture::Op op, std::int32_t result) {
  capture::Call made;
  made.op = op;
  made.result = result;
  return made;
}

// Another program's output, or a person's file, is not a capture to replace: a capture is
// told by its first line.
std::string notACapture(std::string_view start) {
  capture::Header header;
  // With no newline in start, find gives npos and substr keeps all of it, so a one-line file is
  // judged too. An empty string from parseHeader lets the replacement go ahead.
  if (capture::parseHeader(start.substr(0, start.find('\n')), header).empty()) {
    return "";
  }
  return "it is not a capture (its first line is not a capture's header) and not empty; "
         "--capture-force replaces it";
}

}  // namespace

std::unique_ptr<CaptureFile> CaptureFile::create(const std::string& path, capture::Header header,
                                                 std::string& error, bool force,
                                                 const std::vector<files::FileInUse>& inUse) {
  std::vector<files::FileInUse> others = {{header.port, "the port"},
                                          {header.plugin, "the plug-in module in use"}};
  others.insert(others.end(), inUse.begin(), inUse.end());
  // Binary, so that a Windows build writes the same bytes.
  std::FILE* file = files::createPrivateFile(
      path, others, error, force ? files::ContentRefusal() : files::ContentRefusal(notACapture));
  if (file == nullptr) {
    error = "cannot create the capture " + cli::shownPath(path) + ": " + error;
    return nullptr;
  }
  std::unique_ptr<CaptureFile> capture(new CaptureFile(file, path, std::move(header)));
  capture->key_ = files::openFileKey(file);
  return capture;
}

CaptureFile::~CaptureFile() { finish(); }

// Can be called again: the file is closed once, and later calls, the destructor's included, return
// the same first error, or "" if there was none. The header is written here too, so a capture
// without calls still starts with one.
std::string CaptureFile::finish() {
  if (file_ != nullptr) {
    writeHeader();
    if (std::fclose(file_) != 0 && error_.empty()) {
      error_ = std::strerror(errno);
    }
    file_ = nullptr;
  }
  return error_;
}

// The first failure is kept in error_ and stops all later lines, so nothing follows a line that
// may be cut short. Flushing each line hands it to the system before the next call is recorded.
void CaptureFile::writeLine(const std::string& line) {
  if (file_ == nullptr || !error_.empty()) {
    return;
  }
  if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) < 0 ||
      std::fflush(file_) != 0) {
    error_ = std::strerror(errno);
  }
}

void CaptureFile::writeHeader() {
  if (!headerWritten_) {
    headerWritten_ = true;
    writeLine(capture::headerLine(header_));
  }
}

// The time is taken after the inner call has returned, so us counts from start_ to the end of the
// call, with any wait in it included.
void CaptureFile::add(capture::Call call) {
  writeHeader();
  if (header_.redacted && call.op == capture::Op::write) {
    call.bytes = redactor_.fromHost(call.bytes);
  } else if (header_.redacted && call.op == capture::Op::read) {
    if (call.bytes.empty()) {
      redactor_.nothingCame();
    }
    call.bytes = redactor_.fromDevice(call.bytes);
  }
  call.us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  start_)
                .count();
  writeLine(capture::callLine(call));
}

std::int32_t CaptureChannel::open(std::int32_t mode) {
  const std::int32_t result = inner_->open(innerHandle_, mode);
  capture::Call made = call(capture::Op::open, result);
  made.mode = mode;
  file_.add(std::move(made));
  return result;
}

std::int32_t CaptureChannel::close() {
  const std::int32_t result = inner_->close(innerHandle_);
  file_.add(call(capture::Op::close, result));
  return result;
}

std::int32_t CaptureChannel::read(void* bytes, std::int32_t count, std::int32_t timeout) {
  const std::int32_t result = inner_->read(innerHandle_, bytes, count, timeout);
  capture::Call made = call(capture::Op::read, result);
  made.count = count;
  made.timeout = timeout;
  // A result above count is recorded without bytes, since copying them would run past the buffer:
  // count 16 and result 20 give a call with result 20 and no bytes.
  if (result > 0 && result <= count) {
    made.bytes = bytesOf(bytes, result);
  }
  file_.add(std::move(made));
  return result;
}

std::int32_t CaptureChannel::write(const void* bytes, std::int32_t count) {
  const std::int32_t result = inner_->write(innerHandle_, bytes, count);
  capture::Call made = call(capture::Op::write, result);
  // All count bytes offered are recorded, even when the inner write returns -1; result tells the
  // outcome.
  made.bytes = bytesOf(bytes, count);
  file_.add(std::move(made));
  return result;
}

std::int32_t CaptureChannel::purge() {
  const std::int32_t result = inner_->purge(innerHandle_);
  file_.add(call(capture::Op::purge, result));
  return result;
}

}  // namespace session
