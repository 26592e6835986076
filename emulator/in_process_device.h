// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The emulated reader/writer inside the host program, for a platform with no pseudo-terminal
// (Windows): the host's side of the line is a few calls, and the device is served on the
// caller's own thread as it calls them, with the times the device waits for (a swipe, a paced
// byte) slept through in the host's wait for an answer. Served in the same way as on a
// pseudo-terminal: the same Responder, the same Line rules, so a host sees the same device.
#ifndef TQ4715_EMULATOR_IN_PROCESS_DEVICE_H
#define TQ4715_EMULATOR_IN_PROCESS_DEVICE_H

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "emulator/device.h"
#include "emulator/responder.h"

namespace emulator {

class InProcessDevice {
 public:
  // The emulated reader/writer; paceBaud > 0 carries each byte in 10 bit times at that rate.
  InProcessDevice(Card card, Behaviour behaviour, int paceBaud);
  ~InProcessDevice();
  InProcessDevice(const InProcessDevice&) = delete;
  InProcessDevice& operator=(const InProcessDevice&) = delete;
  InProcessDevice(InProcessDevice&&) = delete;
  InProcessDevice& operator=(InProcessDevice&&) = delete;

  // The host sends bytes: all of them are taken.
  std::size_t send(const void* bytes, std::size_t count);
  // The device's bytes, up to count, waiting until `until` for the first: how many, 0 when
  // none came by then.
  std::size_t receive(void* bytes, std::size_t count, Clock::time_point until);
  // The host drops its unread input, as a port's flush does at the start of a transaction.
  void discardInput();
  // The host drops what it sent that the device has not taken yet.
  void discardOutput();

 private:
  class Buffer;
  // Serves the device up to now: what it waited for that has come, then what is due.
  void serveDue(Clock::time_point now);
  void serve(std::string_view bytes, Clock::time_point now);

  std::mutex mutex_;
  std::unique_ptr<Responder> responder_;
  std::unique_ptr<Buffer> line_;
  Wait wait_;
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_IN_PROCESS_DEVICE_H
