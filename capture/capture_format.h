// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The capture file: JSON Lines, one object per line. The first line says what made the file
// and in which version of the format; every later line is one channel call, in the order the
// calls were made. Bytes are written as hex pairs separated by spaces, e.g. "1b 42 5d".
#ifndef TQ4715_CAPTURE_CAPTURE_FORMAT_H
#define TQ4715_CAPTURE_CAPTURE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace capture {

inline constexpr const char* formatName = "tq4715-capture";
// Raised whenever a reader of an older version could misread a newer file.
inline constexpr int formatVersion = 1;

// What made the file.
struct Header {
  int version = formatVersion;
  std::string program;         // e.g. "msf-host"
  std::string programVersion;  // e.g. "1.1.0", or "1.2.0-dev" between releases
  std::string plugin;          // the plug-in module's path
  std::string port;            // the serial port's path
  int baud = 0;
  int timeoutUnitMs = 0;  // milliseconds per unit of a read's timeout
  // The card data is masked (capture/redaction.h); a file without the key, from 1.0.0, is clear.
  bool redacted = false;
};

enum class Op : std::uint8_t { open, close, read, write, purge };

// The latest time a call may have: a run of about 31 years, so that any time of a capture
// added to a steady clock's reading stays within that clock's range.
inline constexpr std::int64_t latestUs = 1'000'000'000'000'000;

// One channel call, written when it returned.
struct Call {
  std::int64_t us = 0;  // microseconds since the run started, up to latestUs
  Op op = Op::open;
  std::int32_t mode = 0;     // open
  std::int32_t count = 0;    // read: the bytes asked for
  std::int32_t timeout = 0;  // read
  std::string bytes;         // write: the bytes sent; read: the bytes that came, if any
  std::int32_t result = 0;
  std::size_t line = 0;  // the file's line it was read from, counted from 1
};

// One line of the file, without its line break.
std::string headerLine(const Header& header);
std::string callLine(const Call& call);

// Reads one line back; returns what is wrong with it, or "" when it is valid.
std::string parseHeader(std::string_view line, Header& header);
std::string parseCall(std::string_view line, Call& call);

const char* opName(Op op);

// "1b 42 5d" for the bytes 1B 42 5D; the reverse takes pairs with or without spaces
// between them, in either case, and fails on anything else, with the place it failed at in
// faultAt when given.
std::string toHex(std::string_view bytes);
bool fromHex(std::string_view hex, std::string& bytes, std::size_t* faultAt = nullptr);

}  // namespace capture

#endif  // TQ4715_CAPTURE_CAPTURE_FORMAT_H
