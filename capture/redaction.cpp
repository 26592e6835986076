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
constexpr char write = 't';   // ESC "t" and ESC "tA": the data follows
constexpr char status = 'j';  // ESC "j"; the device answers "p" or "q"
constexpr char reset = '0';
constexpr char statusOk = 'p';
constexpr char statusFailed = 'q';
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
      host_ = Host::idle;
      if (byte == readTrack2) {
        ++answersDue_;
        return byte;
      }
      return fromHost(byte);
    case Host::text:
      return text(byte);
  }
  return masked(byte);
}

// The byte after an ESC between commands: kept when it is one of the protocol's commands;
// any other byte is data out of place, and masked.
char Redactor::command(char byte) {
  host_ = Host::idle;
  bool known = true;
  switch (byte) {
    case esc:  // the next byte is the command
      host_ = Host::command;
      break;
    case readTrack3:
    case readBoth:
      host_ = Host::selecting;
      break;
    case write:
      host_ = Host::text;
      previous_ = 0;
      beforePrevious_ = 0;
      selectingInText_ = false;
      break;
    case reset:
    case writeEndLast:
      break;
    default:
      known = taken(byte);
      break;
  }
  return known ? byte : masked(byte);
}

// What the device does on the command byte that owes the host an answer: a read of track 2,
// a status request. False for a byte that is no such command.
bool Redactor::taken(char byte) {
  if (byte == readTrack2) {
    ++answersDue_;
    return true;
  }
  if (byte == status) {
    statusDue_ = true;
    return true;
  }
  return false;
}

// A write's text, up to GS ESC "\". An ESC amid it ends the device's write, and the device
// takes the byte after it for a command, which may owe the host an answer; but the host gave
// that byte as text, as it gave every byte up to the end mark, so every one is masked.
char Redactor::text(char byte) {
  if (beforePrevious_ == groupSeparator && previous_ == esc && byte == writeEndLast) {
    host_ = Host::idle;
    return byte;
  }
  if (previous_ == esc) {
    selectingInText_ = byte == readTrack3 || byte == readBoth;
    taken(byte);
  } else if (selectingInText_) {
    selectingInText_ = false;
    if (byte == readTrack2) {
      ++answersDue_;
    }
  }
  beforePrevious_ = previous_;
  previous_ = byte;  // after ESC ESC, as on the device, the second ESC's byte is the command
  return masked(byte);
}

// Every byte is masked but a status answer: the data of a read's answer, the noise before a
// status answer and any byte out of place alike.
char Redactor::fromDevice(char byte) {
  if (answersDue_ > 0) {
    if (byte == dataEnd) {
      --answersDue_;
    }
    return masked(byte);
  }
  if (statusDue_ && (byte == statusOk || byte == statusFailed)) {
    statusDue_ = false;
    return byte;
  }
  return masked(byte);
}

void Redactor::nothingCame() {
  answersDue_ = 0;
  statusDue_ = false;
}

std::string Redactor::fromHost(std::string_view bytes) {
  return eachByte(bytes, [this](char byte) { return fromHost(byte); });
}

std::string Redactor::fromDevice(std::string_view bytes) {
  return eachByte(bytes, [this](char byte) { return fromDevice(byte); });
}

}  // namespace capture
