// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-emulator --replay: a Replay answering on the emulated port, its reports on a log.
#ifndef TQ4715_EMULATOR_REPLAY_RESPONDER_H
#define TQ4715_EMULATOR_REPLAY_RESPONDER_H

#include <functional>
#include <string>
#include <string_view>

#include "emulator/replay.h"
#include "emulator/responder.h"

namespace emulator {

class ReplayResponder final : public Responder {
 public:
  using Log = std::function<void(const std::string&)>;

  // The replay stays the caller's, to be asked for its verdict once the port is closed.
  ReplayResponder(Replay& replay, Log log) : replay_(replay), log_(std::move(log)) {}

  Wait serve(std::string_view bytes, Clock::time_point now, Line& line) override;

 private:
  void report();

  Replay& replay_;
  Log log_;
  std::string unsent_;  // answers due that the line had no room for yet
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_REPLAY_RESPONDER_H
