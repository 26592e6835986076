// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "session/trace_channel.h"

#include <string_view>

#include "capture/capture_format.h"
#include "cli/bytes_text.h"
#include "cli/counted.h"

namespace session {
std::string TraceChannel::shown(const void* bytes, std::int32_t count, bool fromHost) {
  const std::string_view sent(static_cast<const char*>(bytes),
                              count > 0 ? static_cast<std::size_t>(count) : 0);
  std::string masked;
  if (redact_) {
    masked = fromHost ? redactor_.fromHost(sent) : redactor_.fromDevice(sent);
  }
  const std::string_view view = redact_ ? std::string_view(masked) : sent;
  // Appended in order: prepending to a temporary makes g++ 12 -O3 warn inside libstdc++.
  std::string text = "[";
  text += capture::toHex(view);  // as a capture writes them
  text += "] \"";
  text += cli::printable(view);
  text += '"';
  return text;
}

void TraceChannel::print(const char* operation, const std::string& detail,
                         std::int32_t result) const {
  // Taken after the wrapped call returned, so the time includes its wait.
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - start_;
  std::fprintf(out_, "trace %9.3f ms  %-5s %s -> %d\n", elapsed.count(), operation, detail.c_str(),
               result);
  // Each line is out before the next operation starts, even if that one hangs.
  std::fflush(out_);
}

std::int32_t TraceChannel::open(std::int32_t mode) {
  const std::int32_t result = inner_->open(innerHandle_, mode);
  print("open", "mode " + std::to_string(mode), result);
  return result;
}

std::int32_t TraceChannel::close() {
  const std::int32_t result = inner_->close(innerHandle_);
  print("close", "", result);
  return result;
}

std::int32_t TraceChannel::read(void* bytes, std::int32_t count, std::int32_t timeout) {
  const std::int32_t result = inner_->read(innerHandle_, bytes, count, timeout);
  std::string detail = "count " + std::to_string(count) + " timeout " + std::to_string(timeout);
  // A result above count is not a length to trust: with count 1 and result 2, nothing is shown.
  if (result > 0 && result <= count) {
    detail += " got " + shown(bytes, result, false);
  } else {
    redactor_.nothingCame();
  }
  print("read", detail, result);
  return result;
}

std::int32_t TraceChannel::write(const void* bytes, std::int32_t count) {
  // The bytes printed below are those offered, whatever the result says was sent.
  const std::int32_t result = inner_->write(innerHandle_, bytes, count);
  std::string detail = cli::counted(count > 0 ? static_cast<std::size_t>(count) : 0, "byte");
  detail += ' ';
  detail += shown(bytes, count, true);
  print("write", detail, result);
  return result;
}

std::int32_t TraceChannel::purge() {
  const std::int32_t result = inner_->purge(innerHandle_);
  print("purge", "", result);
  return result;
}

}  // namespace session
