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
constexpr char status = 'j';      // ESC "j"; the device answers "p" or "q"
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
        amidText_ = false;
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

// The byte after an ESC, taken as the device takes it: the command it names. It is kept when
// it is one of the protocol's commands and the ESC came between commands; amid a write's text
// it may as well be the text's own byte, and any other byte is data out of place, so those
// are masked.
char Redactor::command(char byte) {
  const bool amidText = amidText_;
  amidText_ = false;
  host_ = Host::idle;
  bool known = true;
  switch (byte) {
    case esc:  // the next byte is the command
      host_ = Host::command;
      amidText_ = amidText;
      break;
    case readTrack2:
      ++answersDue_;
      break;
    case readTrack3:
    case readBoth:
      host_ = Host::selecting;
      break;
    case write:
      host_ = Host::text;
      previous_ = 0;
      beforePrevious_ = 0;
      break;
    case status:
      statusDue_ = true;
      break;
    case reset:
    case writeEndLast:
      break;
    default:
      known = false;
      break;
  }
  return known && !amidText ? byte : masked(byte);
}

// A write's data, up to GS ESC ""; any other command (a reset, a read, a status request)
// ends it too, as it ends the device's write.
char Redactor::text(char byte) {
  if (beforePrevious_ == groupSeparator && previous_ == esc && byte == writeEndLast) {
    host_ = Host::idle;
    return byte;
  }
  if (previous_ == esc) {
    amidText_ = true;
    return command(byte);
  }
  beforePrevious_ = previous_;
  previous_ = byte;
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
