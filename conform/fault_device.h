// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The emulated reader/writer with one scripted fault of a real line, for the conformance
// checks: bytes waiting at open, a late status, chatter, silence, a slow swipe, a hang-up
// amid the reply, a line that takes bytes slowly, a stray byte after the end mark. What the
// host sent, what the device answered and what it saw of the port are kept for the verdict.
#ifndef TQ4715_CONFORM_FAULT_DEVICE_H
#define TQ4715_CONFORM_FAULT_DEVICE_H

#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/device.h"
#include "emulator/responder.h"

namespace conform {

enum class Fault : std::uint8_t {
  none,
  stale,      // plan.bytes wait in the host's input before it opens the port
  late,       // plan.bytes are sent as soon as the host has flushed its input
  chatter,    // after the first command, "s" (no status, no data) without end
  silence,    // every byte taken, none answered
  hold,       // a read's answer goes out plan.hold after its command
  hangUp,     // half of a read's answer, then the line hangs up
  slowLine,   // the line takes nothing until drained, then little at a time
  strayByte,  // plan.bytes right after a read's end mark
};

struct FaultPlan {
  Fault fault = Fault::none;
  std::string bytes;
  std::chrono::milliseconds hold{0};
};

// One direction's bytes of the conversation, in order; an open or close of the host's run.
struct Event {
  enum class Kind : std::uint8_t { open, close, fromHost, fromDevice } kind;
  std::string bytes;
  std::int64_t us = 0;  // on the kit's clock, microsecondsAt
};

// What the device saw, shared with the check that reads it while the device runs.
// A time on the clock of the events: microseconds since the kit started.
std::int64_t microsecondsAt(std::chrono::steady_clock::time_point when);

struct Observed {
  mutable std::mutex mutex;
  std::vector<Event> events;
  std::optional<termios> settingsAtFirstByte;
  bool overlap = false;        // a new transaction began while a read's answer was held
  bool flushedAtOpen = false;  // the host discarded its input before its first command
  emulator::Card card;

  void add(Event::Kind kind, std::string bytes);
  [[nodiscard]] std::string fromHost() const;
  [[nodiscard]] emulator::Card cardNow() const;
};

class FaultDevice final : public emulator::Responder {
 public:
  FaultDevice(emulator::Card card, FaultPlan plan, Observed& observed);

  emulator::Wait serve(std::string_view bytes, emulator::Clock::time_point now,
                       emulator::Line& line) override;

  // slowLine: the bytes put on the line before the host started, skipped by the device;
  // set before the drain starts.
  std::atomic<std::size_t> filler{0};
  std::atomic<bool> drain{false};
  // A descriptor of the port, for its settings when the host's first byte comes.
  std::atomic<int> portFd{-1};

 private:
  void take(std::string_view bytes, emulator::Clock::time_point now, emulator::Line& line);
  std::size_t send(std::string_view bytes, emulator::Line& line);
  emulator::Wait answer(emulator::Clock::time_point now, emulator::Line& line);
  void noteCommand(const std::string& line);

  emulator::Device device_;
  FaultPlan plan_;
  Observed& observed_;
  bool started_ = false;
  bool lateSent_ = false;
  bool commanded_ = false;  // a command has come
  std::optional<emulator::Clock::time_point> heldUntil_;
  emulator::Clock::time_point commandAt_;
  std::size_t skipped_ = 0;
  bool drained_ = false;
};

}  // namespace conform

#endif  // TQ4715_CONFORM_FAULT_DEVICE_H
