// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/device.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "encoding/json_output.h"
#include "encoding/verdict.h"
#include "serial/interrupt.h"
#include "session/results.h"
#include "station/json_text.h"

namespace station {
namespace {

constexpr const char* readRequest = "swipe a card to read";

// The swipe's name in GET /api/device, for the page to word it.
const char* swipeName(encoding::Swipe swipe) {
  switch (swipe) {
    case encoding::Swipe::toWriteAgain:
      return "writeAgain";
    case encoding::Swipe::toRetry:
      return "retry";
    case encoding::Swipe::toReadBack:
      return "readBack";
    default:
      return "write";
  }
}

}  // namespace

const char* stateName(State state) {
  switch (state) {
    case State::reading:
      return "reading";
    case State::writing:
      return "writing";
    case State::batch:
      return "batch";
    default:
      return "idle";
  }
}

void DeviceEvents::swipe(const encoding::SwipeRequest& request) { device_.setSwipe(request); }

std::string DeviceEvents::interruption() const { return device_.interruption(); }

// A moved-from transaction holds null, so only its final owner returns the device to idle.
Transaction::~Transaction() {
  if (device_ != nullptr) {
    device_->end();
  }
}

Device::Device(DeviceSetup setup, session::Plugin plugin)
    : setup_(std::move(setup)),
      plugin_(std::move(plugin)),
      channel_(
          serial::SerialSettings{setup_.port, setup_.baud, 1000, setup_.deadlineMs, setup_.local}) {
  channel_.attach(*plugin_.record);
}

Device::~Device() { session::unloadPlugin(plugin_); }

std::unique_ptr<Device> Device::open(const DeviceSetup& setup, std::string& error, int& status) {
  session::Plugin plugin = session::loadPlugin(setup.plugin);
  if (plugin.record == nullptr) {
    error = plugin.error;
    status = plugin.exitStatus;
    return nullptr;
  }
  std::unique_ptr<Device> device(new Device(setup, plugin));
  if (!device->channel_.hold()) {
    error = std::string(portRefusedPrefix) + device->channel_.openError();
    status = session::exitFailure;
    return nullptr;
  }
  return device;
}

std::string Device::object() const {
  const std::lock_guard lock(mutex_);
  const double since =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - swipeSince_).count();
  const double deadline = setup_.deadlineMs / 1000.0;
  const double left = swipe_.empty() ? 0.0 : std::max(0.0, deadline - since);
  const nlohmann::json object{{"port", setup_.port},
                              {"module", setup_.plugin},
                              {"kind", plugin_.record->getName()},
                              {"state", stateName(state_)},
                              {"prompt", prompt_},
                              {"swipe", swipe_},
                              {"attempt", attempt_},
                              {"attempts", attempts_},
                              {"left", std::round(left * 10) / 10},
                              {"batch", batch_},
                              {"card", card_},
                              {"cards", cards_},
                              {"deadline", deadline},
                              {"last", last_}};
  return jsonText(object);
}

State Device::state() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

std::optional<Transaction> Device::begin(State state, State& running) {
  const std::lock_guard lock(mutex_);
  if (state_ != State::idle) {
    running = state_;
    return std::nullopt;
  }
  state_ = state;
  cancelledBy_ = nullptr;
  channel_.clearCancel();
  return Transaction(*this);
}

void Device::end() {
  const std::lock_guard lock(mutex_);
  state_ = State::idle;
  prompt_.clear();
  swipe_.clear();
  attempt_ = attempts_ = 0;
  batch_.clear();
  card_ = cards_ = 0;
}

bool Device::cancel(const char* why) {
  const std::lock_guard lock(mutex_);
  if (state_ == State::idle) {
    return false;
  }
  cancelledBy_ = why;
  channel_.cancel();
  return true;
}

std::string Device::interruption() const {
  if (std::string signal = serial::interruptedBy(); !signal.empty()) {
    return signal;
  }
  const std::lock_guard lock(mutex_);
  return cancelledBy_ != nullptr ? cancelledBy_ : "";
}

void Device::setSwipe(const encoding::SwipeRequest& request, const std::string& prefix) {
  const std::lock_guard lock(mutex_);
  prompt_ = prefix + encoding::swipeWords(request);
  swipe_ = swipeName(request.swipe);
  attempt_ = request.attempt;
  attempts_ = request.attempts;
  swipeSince_ = std::chrono::steady_clock::now();
}

void Device::setReadSwipe() {
  const std::lock_guard lock(mutex_);
  prompt_ = readRequest;
  swipe_ = "read";
  attempt_ = attempts_ = 1;
  swipeSince_ = std::chrono::steady_clock::now();
}

void Device::setBatchPlace(const std::string& batch, std::size_t card, std::size_t cards) {
  const std::lock_guard lock(mutex_);
  batch_ = batch;
  card_ = card;
  cards_ = cards;
}

void Device::setLast(const std::string& words) {
  const std::lock_guard lock(mutex_);
  last_ = words;
}

std::string Device::failureWords(std::int16_t code, bool reading) const {
  std::string cause;
  if (code < 0) {
    cause = !channel_.openError().empty() ? "the port could not be opened: " + channel_.openError()
                                          : channel_.fault();
  }
  return session::describe(code, reading, cause).text;
}

std::string Device::read(std::int16_t track) {
  setReadSwipe();
  const encoding::ReadBack back = encoding::readTrack(*plugin_.record, track);
  const std::string words = failureWords(back.code, true);
  setLast("read " + std::to_string(track) + ": " +
          encoding::readVerdict(track, back.code, back.data, words) + " (" + words + ")");
  return encoding::json::readObject(track, back.code, back.data, words, false);
}

std::string Device::write(const encoding::WritePlan& plan) {
  DeviceEvents events(*this);
  const encoding::WriteResult result = encoding::writeVerified(*plugin_.record, plan, events);
  const std::string words = failureWords(result.code, false);
  setLast("write " + std::to_string(plan.track) + ": " + encoding::writeVerdict(result, words) +
          " (" + words + ")");
  return encoding::json::writeObject(plan.track, plan.text, result, words, false);
}

}  // namespace station
