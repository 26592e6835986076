// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/evidence.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "capture/capture_format.h"
#include "capture/redaction.h"
#include "files/private_file.h"
#include "tq_version.h"

namespace conform {
namespace {

// The plug-in's read timeout, in its units, as a capture of msf-host shows it.
constexpr std::int32_t readTimeout = 10;

capture::Call callOf(const Event& event, capture::Redactor& redactor) {
  capture::Call call;
  call.us = event.us;
  const auto size = static_cast<std::int32_t>(event.bytes.size());
  switch (event.kind) {
    case Event::Kind::open:
      call.op = capture::Op::open;
      break;
    case Event::Kind::close:
      call.op = capture::Op::close;
      break;
    case Event::Kind::fromHost:
      call.op = capture::Op::write;
      call.bytes = redactor.fromHost(event.bytes);
      call.result = size;
      break;
    case Event::Kind::fromDevice:
      call.op = capture::Op::read;
      call.count = size;
      call.timeout = readTimeout;
      call.bytes = redactor.fromDevice(event.bytes);
      call.result = size;
      break;
  }
  return call;
}

}  // namespace

std::string keepEvidence(const Setup& setup, const std::string& id,
                         const std::vector<Event>& conversation, std::string& error) {
  std::error_code ignored;
  std::filesystem::create_directories(setup.evidenceDir, ignored);
  std::string path = (std::filesystem::path(setup.evidenceDir) / (id + ".capture")).string();
  std::FILE* file = host::createPrivateFile(path, {}, error);
  if (file == nullptr) {
    return "";
  }
  capture::Header header;
  header.program = "msf-conform";
  header.programVersion = TQ_VERSION;
  header.plugin = setup.module;
  header.baud = 9600;
  header.timeoutUnitMs = 1000;
  header.redacted = true;
  std::fprintf(file, "%s\n", capture::headerLine(header).c_str());
  capture::Redactor redactor;
  std::int64_t us = 0;
  for (const Event& event : conversation) {
    capture::Call call = callOf(event, redactor);
    us = std::max(us, call.us);
    call.us = us;
    std::fprintf(file, "%s\n", capture::callLine(call).c_str());
  }
  if (std::fclose(file) != 0) {
    error = "cannot write " + path;
    return "";
  }
  return path;
}

}  // namespace conform
