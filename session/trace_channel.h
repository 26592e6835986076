// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A channel that passes every operation on to another and prints it as it happens:
// operation, arguments, bytes in hex and as text, result, and the time since the start. The
// card data is shown as it is, unless asked to mask it (capture/redaction.h) for a trace
// that leaves the user's screen.
#ifndef TQ4715_SESSION_TRACE_CHANNEL_H
#define TQ4715_SESSION_TRACE_CHANNEL_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "capture/redaction.h"
#include "session/channel_table.h"

namespace session {

class TraceChannel {
 public:
  // Traces the channel the record has now, and takes its place in the record.
  TraceChannel(DeviceRecord& record, std::FILE* out, bool redact)
      : inner_(record.ops), innerHandle_(record.channel), out_(out), redact_(redact) {
    session::attach(*this, record);
  }

  std::int32_t open(std::int32_t mode);
  std::int32_t close();
  std::int32_t read(void* bytes, std::int32_t count, std::int32_t timeout);
  std::int32_t write(const void* bytes, std::int32_t count);
  std::int32_t purge();

 private:
  void print(const char* operation, const std::string& detail, std::int32_t result) const;
  std::string shown(const void* bytes, std::int32_t count, bool fromHost);

  const ChannelOps* inner_;
  void* innerHandle_;
  std::FILE* out_;
  bool redact_;
  capture::Redactor redactor_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace session

#endif  // TQ4715_SESSION_TRACE_CHANNEL_H
