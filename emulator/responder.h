// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What answers a host on the emulated port. The pty server runs one loop for both
// directions: it hands the Responder the host's bytes as they come, lets it put on the line
// what it has due, and waits for what the Responder asks for next (the host's bytes, room on
// the line, a time). So a host's next command is seen even while a reply is still going out.
// The emulated reader/writer is one Responder; anything else that plays a device can be
// another.
#ifndef TQ4715_EMULATOR_RESPONDER_H
#define TQ4715_EMULATOR_RESPONDER_H

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace emulator {

using Clock = std::chrono::steady_clock;

// The device's end of the line, during a call of the Responder.
class Line {
 public:
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  Line(Line&&) = delete;
  Line& operator=(Line&&) = delete;

  // Puts bytes on the line without waiting; how many it took (fewer while the host's side
  // is full: wait for room then).
  virtual std::size_t send(std::string_view bytes) = 0;
  // How many bytes sent the host has not read yet.
  virtual std::size_t unread() = 0;
  // Drops the bytes sent that the host has not read yet; how many there were.
  virtual std::size_t discardUnread() = 0;
  // True once after the host discarded its own unread input, as a host does before a
  // transaction: what it threw away it no longer waits for.
  virtual bool takeDiscarded() = 0;
  // True once after the host discarded its own output, as a port's flush does: what of it
  // the wire has not carried yet never reaches the device.
  virtual bool takeOutputDiscarded() = 0;

 protected:
  ~Line() = default;
};

// What the Responder is to be called again for.
struct Wait {
  bool input = true;  // the host's bytes (false: those it has are still on their way)
  bool room = false;  // room on the line, for bytes it could not send
  std::optional<Clock::time_point> until;  // this time, when something is due then
  bool hangUp = false;  // end the line now: the host sees it hang up, and the server stops
};

class Responder {
 public:
  Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  Responder(Responder&&) = delete;
  Responder& operator=(Responder&&) = delete;
  virtual ~Responder() = default;

  // Called on the server's thread once at the start, then with the host's bytes as they
  // come and with none when what it waited for has come: takes the bytes, sends what is due
  // by now, and says what to wait for next.
  virtual Wait serve(std::string_view bytes, Clock::time_point now, Line& line) = 0;
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_RESPONDER_H
