// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/evidence.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "capture/capture_format.h"
#include "capture/redaction.h"
#include "files/private_file.h"
#include "tq_version.h"

namespace conform {
namespace {

// The plug-in's read timeout, in its units, as a capture of msf-host shows it.
constexpr std::int32_t readTimeout = 10;

// Turns one event into a capture call from the host's point of view: bytes from the host become a
// write, bytes from the device a read. A read's count and result are both the event's size, so 5
// bytes show as a read of 5 that got 5. The time is copied as it stands; keepEvidence shifts it
// afterwards.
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

// A failing row's capture replaces a capture, or an empty file, and nothing else: a person's
// notes or another program's output there is kept, as msf-host's --capture keeps it.
std::string notACapture(std::string_view start) {
  capture::Header header;
  // With no line break, find gives npos and the whole start is judged as the first line. An empty
  // answer from parseHeader means the header was accepted.
  if (capture::parseHeader(start.substr(0, start.find('\n')), header).empty()) {
    return "";
  }
  return "it is not a capture (its first line is not a capture's header) and not empty";
}

std::string capturePath(const std::string& dir, const std::string& id) {
  return (std::filesystem::path(dir) / (id + ".capture")).string();
}

}  // namespace

std::string prepareEvidence(const std::string& dir, const std::vector<std::string>& ids) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!std::filesystem::is_directory(dir)) {
    return "cannot make the folder " + dir + (error ? ": " + error.message() : "");
  }
  for (const std::string& id : ids) {
    const std::string path = capturePath(dir, id);
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
      continue;
    }
    if (status.type() != std::filesystem::file_type::regular) {
      return path + ": it is not a regular file";
    }
    std::ifstream in(path, std::ios::binary);
    std::string start(files::contentShown, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
    if (const std::string refusal = start.empty() ? "" : notACapture(start); !refusal.empty()) {
      std::string why = path;
      why += ": ";
      why += refusal;
      return why;
    }
  }
  return "";
}

std::string replayCaveat(const std::string& id) {
  // The late status comes unasked, just after the host's flush; a replay answers commands.
  if (id == "late-status") {
    return "msf-emulator --replay of it answers the host's commands only and sends no late "
           "status: it shows the conversation, not the fault";
  }
  return "";
}

std::string keepEvidence(const Setup& setup, const std::string& id,
                         const std::vector<Event>& conversation, std::string& error) {
  std::error_code ignored;
  std::filesystem::create_directories(setup.evidenceDir, ignored);
  std::string path = capturePath(setup.evidenceDir, id);
  std::FILE* file = files::createPrivateFile(path, {}, error, notACapture);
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
  // The times count from the row's first open, as a capture's from its start.
  const std::int64_t first = conversation.empty() ? 0 : conversation.front().us;
  std::int64_t us = 0;
  for (const Event& event : conversation) {
    capture::Call call = callOf(event, redactor);
    us = std::max(us, call.us - first);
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
