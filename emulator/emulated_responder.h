// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The emulated reader/writer as a Responder: the device's answers, sent at once or, when
// paced, one byte every 10 bit times as a serial wire at that rate would carry them.
#ifndef TQ4715_EMULATOR_EMULATED_RESPONDER_H
#define TQ4715_EMULATOR_EMULATED_RESPONDER_H

#include <chrono>
#include <string_view>

#include "emulator/device.h"
#include "emulator/responder.h"

namespace emulator {

class EmulatedResponder final : public Responder {
 public:
  // paceBaud > 0 paces both directions at that line rate.
  EmulatedResponder(Card card, Behaviour behaviour, int paceBaud)
      : device_(std::move(card), std::move(behaviour)), paceBaud_(paceBaud) {}

  void receive(std::string_view bytes, Line& line) override;

  [[nodiscard]] Device& device() { return device_; }

 private:
  [[nodiscard]] std::chrono::nanoseconds byteTime() const;
  bool sendPaced(std::string_view reply, Line& line);

  Device device_;
  int paceBaud_;
  std::chrono::steady_clock::time_point wireFree_;  // when the paced wire is next idle
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_EMULATED_RESPONDER_H
