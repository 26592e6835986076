// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// --capture: a channel that passes every operation on to another and writes it to a capture
// file as it returns, one line each, flushed at once, so that a run cut short leaves a file
// that is readable up to its last call. The file is private (host/private_file.h), and its
// card data masked unless the header says it is not redacted. Portable: the file is a C stream.
#ifndef TQ4715_SESSION_CAPTURE_CHANNEL_H
#define TQ4715_SESSION_CAPTURE_CHANNEL_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_format.h"
#include "capture/redaction.h"
#include "files/private_file.h"
#include "session/channel_table.h"

namespace session {

// The file, created at the start of the run; the times of its calls count from then.
class CaptureFile {
 public:
  // Creates the file, or empties the regular file there, refusing the header's port and
  // plug-in, the other files of the run in inUse, and a file that is neither empty nor a
  // capture (its first line a capture's header) unless `force`; null when it cannot, with
  // error saying why.
  static std::unique_ptr<CaptureFile> create(const std::string& path, capture::Header header,
                                             std::string& error, bool force = false,
                                             const std::vector<files::FileInUse>& inUse = {});
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Writes the call, its bytes masked in a redacted capture; the header goes out before the
  // first call, or at the end.
  void add(capture::Call call);
  // Writes what is left and closes the file; returns why a line could not be written, or ""
  // when every one was. Nothing is added after it.
  std::string finish();
  [[nodiscard]] const std::string& path() const { return path_; }
  // The identity of the file, which no other file the run writes may have (openFileKey).
  [[nodiscard]] const std::string& key() const { return key_; }

 private:
  CaptureFile(std::FILE* file, std::string path, capture::Header header)
      : file_(file), path_(std::move(path)), header_(std::move(header)) {}
  void writeLine(const std::string& line);
  void writeHeader();

  std::FILE* file_;  // null once finished
  std::string path_;
  std::string key_;
  capture::Header header_;
  capture::Redactor redactor_;
  bool headerWritten_ = false;
  std::string error_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class CaptureChannel {
 public:
  // Captures the channel the record has now, and takes its place in the record.
  CaptureChannel(DeviceRecord& record, CaptureFile& file)
      : inner_(record.ops), innerHandle_(record.channel), file_(file) {
    session::attach(*this, record);
  }

  std::int32_t open(std::int32_t mode);
  std::int32_t close();
  std::int32_t read(void* bytes, std::int32_t count, std::int32_t timeout);
  std::int32_t write(const void* bytes, std::int32_t count);
  std::int32_t purge();

 private:
  const ChannelOps* inner_;
  void* innerHandle_;
  CaptureFile& file_;
};

}  // namespace session

#endif  // TQ4715_SESSION_CAPTURE_CHANNEL_H
