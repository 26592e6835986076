// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Card data masked wherever the tools store it or are asked to hide it: the capture, the
// trace and the emulator's log with --redact, and the replay of a masked capture. A digit
// becomes "0" and a letter "X", so the lengths, the field separators and every byte the
// protocol gives a meaning to stay as they were.
//
// What is data is told from the conversation itself, both directions in the order the bytes
// went, and where the bytes could be data or protocol they are masked: masking too much loses
// a detail, masking too little gives the card away. The host's commands pass unchanged; a
// write's text, every byte of it up to its end-of-data command, is masked, commands that
// --raw text may hold among them, and so is a byte after an ESC that starts no command. Of
// the device's bytes only the status answer ("p" or "q", after a status request and once every
// read's answer has ended with "?") stays as it is: the answers to reads, the noise before a
// status answer and anything out of place are masked. This knows the byte protocol on its
// own, apart from the plug-in, so a fault of the plug-in's framing shows in a capture instead
// of being copied.
#ifndef TQ4715_CAPTURE_REDACTION_H
#define TQ4715_CAPTURE_REDACTION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace capture {

// A data byte as masked: a digit is "0", a letter "X"; ESC, "s", "A", "?" and 0x7F, which
// mean something amid the data, and every other byte stay.
char masked(char byte);
std::string masked(std::string_view data);

class Redactor {
 public:
  // The bytes the host sent, and those the device sent, as they are to be stored or shown.
  // What the host's bytes become depends on the host's bytes alone, so a replay masks what a
  // host sends exactly as the capture did, without the device's side.
  char fromHost(char byte);
  char fromDevice(char byte);
  std::string fromHost(std::string_view bytes);
  std::string fromDevice(std::string_view bytes);
  // A read of the device's that got no byte in its time: the answers it owed are over.
  void nothingCame();

 private:
  enum class Host : std::uint8_t {
    idle,       // between commands: a stray byte is masked, it can only be data out of place
    command,    // after ESC
    selecting,  // after ESC "T" or ESC "B", before the "]" that makes it a read
    text,       // a write's data
  };

  char command(char byte);
  bool taken(char byte);
  char text(char byte);

  Host host_ = Host::idle;
  bool selectingInText_ = false;  // ESC "T" or ESC "B" amid a write's text, before its "]"
  std::size_t answersDue_ = 0;    // reads asked for whose answer has not ended with "?"
  bool statusDue_ = false;        // a status request waits for its answer
  char previous_ = 0;             // the text's last two bytes, for its end-of-data command
  char beforePrevious_ = 0;
};

}  // namespace capture

#endif  // TQ4715_CAPTURE_REDACTION_H
