// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/fault_device.h"

#include <algorithm>

namespace conform {
namespace {

using emulator::Clock;
using emulator::Wait;

// How often a chattering line sends, and how much; how fast a slow line is drained.
constexpr std::chrono::milliseconds chatterEvery{1};
constexpr std::size_t chatterBytes = 16;
constexpr std::chrono::milliseconds drainEvery{2};
constexpr std::chrono::milliseconds drainLook{5};

const Clock::time_point started = Clock::now();

}  // namespace

std::int64_t microsecondsAt(Clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::microseconds>(when - started).count();
}

void Observed::add(Event::Kind kind, std::string bytes) {
  const auto us = microsecondsAt(Clock::now());
  const std::lock_guard lock(mutex);
  if (!events.empty() && events.back().kind == kind && kind != Event::Kind::open &&
      kind != Event::Kind::close) {
    events.back().bytes += bytes;
    return;
  }
  events.push_back({kind, std::move(bytes), us});
}

std::string Observed::fromHost() const {
  const std::lock_guard lock(mutex);
  std::string bytes;
  for (const Event& event : events) {
    if (event.kind == Event::Kind::fromHost) {
      bytes += event.bytes;
    }
  }
  return bytes;
}

emulator::Card Observed::cardNow() const {
  const std::lock_guard lock(mutex);
  return card;
}

FaultDevice::FaultDevice(emulator::Card card, FaultPlan plan, Observed& observed)
    : device_(std::move(card), emulator::Behaviour{}), plan_(std::move(plan)), observed_(observed) {
  device_.setLog([this](const std::string& line) { noteCommand(line); });
  const std::lock_guard lock(observed_.mutex);
  observed_.card = device_.card();
}

// The device's own log says which command it carried out: a read's answer is what a fault
// holds back, and a reset amid a held answer is a second host on the line.
void FaultDevice::noteCommand(const std::string& line) {
  if (line.starts_with("read track")) {
    commandAt_ = Clock::now();
    if (plan_.fault == Fault::hold) {
      heldUntil_ = commandAt_ + plan_.hold;
    }
  } else if (line == "reset" && heldUntil_ && Clock::now() < *heldUntil_) {
    const std::lock_guard lock(observed_.mutex);
    observed_.overlap = true;
  }
}

std::size_t FaultDevice::send(std::string_view bytes, emulator::Line& line) {
  const std::size_t sent = line.send(bytes);
  if (sent > 0) {
    observed_.add(Event::Kind::fromDevice, std::string(bytes.substr(0, sent)));
  }
  return sent;
}

void FaultDevice::take(std::string_view bytes, Clock::time_point /*now*/, emulator::Line& line) {
  if (plan_.fault == Fault::slowLine && skipped_ < filler) {
    const std::size_t skip = std::min(bytes.size(), filler - skipped_);
    skipped_ += skip;
    bytes.remove_prefix(skip);
  }
  if (bytes.empty()) {
    return;
  }
  if (const int fd = portFd; fd >= 0 && !commanded_) {
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
      const std::lock_guard lock(observed_.mutex);
      observed_.settingsAtFirstByte = settings;
    }
  }
  commanded_ = true;
  observed_.add(Event::Kind::fromHost, std::string(bytes));
  device_.receive(bytes);
  // A stray byte is the host's to purge: its next command must not take it away, as the
  // emulator does for an ended reply, or a host that never purges passes when its command
  // reaches the device before it reads on.
  if (device_.takeReplyEnded() && plan_.fault != Fault::strayByte) {
    line.discardUnread();
  }
  const std::lock_guard lock(observed_.mutex);
  observed_.card = device_.card();
}

Wait FaultDevice::serve(std::string_view bytes, Clock::time_point now, emulator::Line& line) {
  if (!started_) {
    started_ = true;
    if (plan_.fault == Fault::stale) {
      line.send(plan_.bytes);
    }
  }
  if (line.takeDiscarded()) {
    if (!commanded_) {
      const std::lock_guard lock(observed_.mutex);
      observed_.flushedAtOpen = true;
    }
    device_.dropOutput();
    // The late status follows the flush at open; a later one (a purge) is no open.
    if (plan_.fault == Fault::late && !lateSent_ && !commanded_) {
      lateSent_ = true;
      send(plan_.bytes, line);
    }
  }
  if (plan_.fault == Fault::slowLine && !drained_) {
    if (!drain) {
      return Wait{false, false, now + drainLook};
    }
    take(bytes, now, line);
    drained_ = skipped_ >= filler;
    // One read of the line at a time, a while apart, until the filler has gone.
    if (!drained_) {
      return Wait{bytes.empty(), false, now + drainEvery};
    }
    return answer(now, line);
  }
  take(bytes, now, line);
  return answer(now, line);
}

Wait FaultDevice::answer(Clock::time_point now, emulator::Line& line) {
  switch (plan_.fault) {
    case Fault::silence:
      device_.dropOutput();
      return Wait{};
    case Fault::chatter:
      device_.dropOutput();
      if (!commanded_) {
        return Wait{};
      }
      send(std::string(chatterBytes, 's'), line);
      return Wait{true, false, now + chatterEvery};
    case Fault::hold:
      if (heldUntil_ && now < *heldUntil_) {
        return Wait{true, false, heldUntil_};
      }
      break;
    case Fault::hangUp:
      if (const std::string_view out = device_.output(); out.size() > 2 && out.back() == '?') {
        send(out.substr(0, out.size() / 2), line);
        return Wait{false, false, std::nullopt, true};
      }
      break;
    case Fault::strayByte:
      if (const std::string_view out = device_.output(); !out.empty() && out.back() == '?') {
        const std::string withStray = std::string(out) + plan_.bytes;
        if (send(withStray, line) == withStray.size()) {
          device_.sent(out.size());
          return Wait{};
        }
      }
      break;
    default:
      break;
  }
  device_.sent(send(device_.output(), line));
  return Wait{true, !device_.output().empty(), std::nullopt};
}

}  // namespace conform
