// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "capture/redaction.h"

namespace capture {
namespace {

// The conversation's own words.
constexpr char esc = 0x1B;
constexpr char groupSeparator = 0x1D;  // GS ESC "\" ends a write's data
constexpr char writeEndLast = '\\';
constexpr char readTrack2 = ']';  // ESC "]"; also the end of ESC "T]" and ESC "B]"
constexpr char readTrack3 = 'T';
constexpr char readBoth = 'B';
constexpr char write = 't';       // ESC "t" and ESC "tA": the data follows
constexpr char dataEnd = '?';     // the end of a read's data
constexpr char dataPrefix = 's';  // bytes with a meaning amid the data, kept
constexpr char trackBreak = 'A';
constexpr char unreadable = 0x7F;

// The bytes, each as shown.
template <class Shown>
std::string eachByte(std::string_view bytes, Shown shown) {
  std::string text;
  text.reserve(bytes.size());
  for (const char byte : bytes) {
    text += shown(byte);
  }
  return text;
}

}  // namespace

char masked(char byte) {
  switch (byte) {
    case esc:
    case dataPrefix:
    case trackBreak:
    case dataEnd:
    case unreadable:
      return byte;
    default:
      break;
  }
  if (byte >= '0' && byte <= '9') {
    return '0';
  }
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
    return 'X';
  }
  return byte;
}

std::string masked(std::string_view data) {
  return eachByte(data, [](char byte) { return masked(byte); });
}

char Redactor::fromHost(char byte) {
  switch (host_) {
    case Host::idle:
      if (byte == esc) {
        host_ = Host::command;
        return byte;
      }
      return masked(byte);
    case Host::command:
      return command(byte);
    case Host::selecting:
      if (byte == readTrack2) {
        host_ = Host::idle;
        deviceData_ = true;
        return byte;
      }
      host_ = Host::idle;
      return fromHost(byte);
    case Host::text:
      return text(byte);
  }
  return masked(byte);
}

// The byte after an ESC: the command it names is kept, and ends the device's answer to a
// read, unless it is a read itself.
char Redactor::command(char byte) {
  deviceData_ = false;
  switch (byte) {
    case esc:
      return byte;
    case readTrack2:
      deviceData_ = true;
      break;
    case readTrack3:
    case readBoth:
      host_ = Host::selecting;
      return byte;
    case write:
      host_ = Host::text;
      previous_ = 0;
      beforePrevious_ = 0;
      return byte;
    default:
      break;
  }
  host_ = Host::idle;
  return byte;
}

// A write's data, up to GS ESC "\"; any other command (a reset, a read, a status request)
// ends it too, as it ends the device's write, and is kept as every command is.
char Redactor::text(char byte) {
  if (beforePrevious_ == groupSeparator && previous_ == esc && byte == writeEndLast) {
    host_ = Host::idle;
    return byte;
  }
  if (previous_ == esc) {
    return command(byte);
  }
  beforePrevious_ = previous_;
  previous_ = byte;
  return masked(byte);
}

char Redactor::fromDevice(char byte) {
  if (!deviceData_) {
    return byte;
  }
  if (byte == dataEnd) {
    deviceData_ = false;
  }
  return masked(byte);
}

std::string Redactor::fromHost(std::string_view bytes) {
  return eachByte(bytes, [this](char byte) { return fromHost(byte); });
}

std::string Redactor::fromDevice(std::string_view bytes) {
  return eachByte(bytes, [this](char byte) { return fromDevice(byte); });
}

}  // namespace capture
