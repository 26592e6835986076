// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Card data masked wherever the tools store it or are asked to hide it: the capture, the
// trace and the emulator's log with --redact, and the replay of a masked capture. A digit
// becomes "0" and a letter "X", so the lengths, the field separators and every byte the
// protocol gives a meaning to stay as they were.
//
// Where the data lies is told from the conversation itself, both directions in the order the
// bytes went: the device's answer to a read, from the read command to its end mark "?", and
// the text of a write, from its command to the end-of-data command. Commands, framing and
// status answers pass unchanged. This knows the byte protocol on its own, apart from the
// plug-in, so a fault of the plug-in's framing shows in a capture instead of being copied.
#ifndef TQ4715_CAPTURE_REDACTION_H
#define TQ4715_CAPTURE_REDACTION_H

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

 private:
  enum class Host : std::uint8_t {
    idle,       // between commands: a stray byte is masked, it can only be data out of place
    command,    // after ESC
    selecting,  // after ESC "T" or ESC "B", before the "]" that makes it a read
    text,       // a write's data
  };

  char command(char byte);
  char text(char byte);

  Host host_ = Host::idle;
  bool deviceData_ = false;  // the device's answer to a read is under way
  char previous_ = 0;        // the text's last two bytes, for its end-of-data command
  char beforePrevious_ = 0;
};

}  // namespace capture

#endif  // TQ4715_CAPTURE_REDACTION_H
