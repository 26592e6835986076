// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/in_process_device.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "emulator/emulated_responder.h"

namespace emulator {
namespace {

// What the host's side holds unread before the device must wait for room, as a terminal's
// input queue would.
constexpr std::size_t hostQueue = 4096;

}  // namespace

// The line between the two ends: the device's bytes the host has not read, and the flushes
// the host made since the device last looked.
class InProcessDevice::Buffer final : public Line {
 public:
  std::size_t send(std::string_view bytes) override {
    const std::size_t taken = std::min(bytes.size(), hostQueue - unread_.size());
    unread_.append(bytes.substr(0, taken));
    return taken;
  }
  std::size_t unread() override { return unread_.size(); }
  std::size_t discardUnread() override {
    const std::size_t count = unread_.size();
    unread_.clear();
    return count;
  }
  bool takeDiscarded() override { return std::exchange(inputDiscarded_, false); }
  bool takeOutputDiscarded() override { return std::exchange(outputDiscarded_, false); }

  // The host's end.
  std::size_t take(void* bytes, std::size_t count) {
    const std::size_t taken = std::min(count, unread_.size());
    std::memcpy(bytes, unread_.data(), taken);
    unread_.erase(0, taken);
    return taken;
  }
  void hostDiscardsInput() {
    unread_.clear();
    inputDiscarded_ = true;
  }
  void hostDiscardsOutput() { outputDiscarded_ = true; }
  [[nodiscard]] bool hasRoom() const { return unread_.size() < hostQueue; }
  [[nodiscard]] bool empty() const { return unread_.empty(); }

 private:
  std::string unread_;
  bool inputDiscarded_ = false;
  bool outputDiscarded_ = false;
};

InProcessDevice::InProcessDevice(Card card, Behaviour behaviour, int paceBaud)
    : responder_(
          std::make_unique<EmulatedResponder>(std::move(card), std::move(behaviour), paceBaud)),
      line_(std::make_unique<Buffer>()) {
  const std::lock_guard lock(mutex_);
  serve({}, Clock::now());
}

InProcessDevice::~InProcessDevice() = default;

void InProcessDevice::serve(std::string_view bytes, Clock::time_point now) {
  wait_ = responder_->serve(bytes, now, *line_);
}

void InProcessDevice::serveDue(Clock::time_point now) {
  if ((wait_.until && *wait_.until <= now) || (wait_.room && line_->hasRoom())) {
    serve({}, now);
  }
}

std::size_t InProcessDevice::send(const void* bytes, std::size_t count) {
  const std::lock_guard lock(mutex_);
  serveDue(Clock::now());
  serve(std::string_view(static_cast<const char*>(bytes), count), Clock::now());
  return count;
}

std::size_t InProcessDevice::receive(void* bytes, std::size_t count, Clock::time_point until) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const Clock::time_point now = Clock::now();
    serveDue(now);
    if (!line_->empty() || count == 0) {
      const std::size_t taken = line_->take(bytes, count);
      serveDue(Clock::now());  // room for the rest of a reply
      return taken;
    }
    if (now >= until) {
      return 0;
    }
    // Nothing is due before the device's next time: sleep until then, or until the host
    // stops waiting.
    const Clock::time_point next = wait_.until ? std::min(until, *wait_.until) : until;
    lock.unlock();
    std::this_thread::sleep_until(next);
    lock.lock();
  }
}

void InProcessDevice::discardInput() {
  const std::lock_guard lock(mutex_);
  line_->hostDiscardsInput();
  serve({}, Clock::now());
}

void InProcessDevice::discardOutput() {
  const std::lock_guard lock(mutex_);
  line_->hostDiscardsOutput();
  serve({}, Clock::now());
}

}  // namespace emulator
