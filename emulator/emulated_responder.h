// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The emulated reader/writer as a Responder, on a line of no delay or, when paced, one that
// carries a byte each way every 10 bit times, as a serial wire at that rate does. The
// device's answers go out only as fast as the line takes them, so a command that comes
// meanwhile ends the rest; bytes of an ended reply that the host has not read yet are
// discarded, so none of them reaches its next transaction. A host that flushes its output
// drops what of it the wire has not carried yet. After a read or a write the device's answers
// wait for the swipe delay, as a device waits for a person to swipe.
#ifndef TQ4715_EMULATOR_EMULATED_RESPONDER_H
#define TQ4715_EMULATOR_EMULATED_RESPONDER_H

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/device.h"
#include "emulator/responder.h"

namespace emulator {

class EmulatedResponder final : public Responder {
 public:
  // paceBaud > 0 paces both directions at that line rate.
  EmulatedResponder(Card card, Behaviour behaviour, int paceBaud);

  Wait serve(std::string_view bytes, Clock::time_point now, Line& line) override;

  [[nodiscard]] Device& device() { return device_; }

 private:
  Wait serveAtOnce(std::string_view bytes, Clock::time_point now, Line& line);
  Wait servePaced(std::string_view bytes, Clock::time_point now, Line& line);
  void arrive(Clock::time_point when, Line& line);
  bool depart(Clock::time_point now, Line& line);
  void deliver(std::string_view bytes, Clock::time_point when, Line& line);
  void dropReply();

  Device device_;
  std::chrono::nanoseconds byteTime_;  // zero: not paced
  // Paced: the host's bytes still on the wire, the next one reaching the device at inDue_;
  // the device's next byte reaching the host at outDue_.
  std::string inbound_;
  std::size_t inNext_ = 0;
  Clock::time_point inDue_;
  std::optional<Clock::time_point> outDue_;
  bool stalled_ = false;      // the host's side was full when a byte was due
  Clock::time_point swiped_;  // no answer goes out before this: the card's swipe
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_EMULATED_RESPONDER_H
