// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What answers a host on the emulated port. The pty server hands a Responder every chunk of
// bytes the host sends; the Responder answers through the Line, pausing where it likes. The
// emulated reader/writer is one Responder; anything else that plays a device can be another.
#ifndef TQ4715_EMULATOR_RESPONDER_H
#define TQ4715_EMULATOR_RESPONDER_H

#include <chrono>
#include <string_view>

namespace emulator {

// The device's end of the line. Both calls return false once the server is stopping (or the
// line failed): the Responder should then return at once.
class Line {
 public:
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  Line(Line&&) = delete;
  Line& operator=(Line&&) = delete;

  // Sends all the bytes to the host, waiting while the host does not take them.
  virtual bool send(std::string_view bytes) = 0;
  // Waits until the given time.
  virtual bool waitUntil(std::chrono::steady_clock::time_point when) = 0;

 protected:
  ~Line() = default;
};

class Responder {
 public:
  Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  Responder(Responder&&) = delete;
  Responder& operator=(Responder&&) = delete;
  virtual ~Responder() = default;

  // The host sent these bytes; called on the server's thread, one chunk at a time.
  virtual void receive(std::string_view bytes, Line& line) = 0;
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_RESPONDER_H
