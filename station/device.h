// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The one device the station drives: the plug-in's record on a serial channel that holds the
// port for as long as the station runs, and the rule of one transaction at a time. A read, a
// write or a batch begins a transaction; another one asked for meanwhile is told what runs.
#ifndef TQ4715_STATION_DEVICE_H
#define TQ4715_STATION_DEVICE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/verified_write.h"
#include "serial/serial_channel.h"
#include "session/plugin.h"

namespace station {

enum class State : std::uint8_t { idle, reading, writing, batch };
// "idle", "reading", "writing", "batch": the words of GET /api/device.
const char* stateName(State state);

struct DeviceSetup {
  std::string port;
  std::string plugin;
  int baud = 9600;
  int deadlineMs = 30000;
  std::shared_ptr<serial::LocalPort> local;  // Windows' emulated device, in place of the port
};

class Device;

// What a verified write tells the station: its swipe prompts become the device's, and a
// cancel or a signal ends it.
class DeviceEvents : public encoding::WriteEvents {
 public:
  explicit DeviceEvents(Device& device) : device_(device) {}
  void swipe(const encoding::SwipeRequest& request) override;
  [[nodiscard]] std::string interruption() const override;

 private:
  Device& device_;
};

// A transaction under way: the device is busy in its state until this is destroyed.
class Transaction {
 public:
  explicit Transaction(Device& device) : device_(&device) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&& other) noexcept : device_(other.device_) { other.device_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;

 private:
  Device* device_;
};

// What an error of Device::open begins with when the port, not the plug-in, could not be had;
// the port's own words follow.
inline constexpr std::string_view portRefusedPrefix = "the port cannot be had: ";

class Device {
 public:
  // Loads the plug-in and holds the port; null with error and the exit status when either
  // cannot be had.
  static std::unique_ptr<Device> open(const DeviceSetup& setup, std::string& error, int& status);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  Device(Device&&) = delete;
  Device& operator=(Device&&) = delete;

  // GET /api/device's object.
  [[nodiscard]] std::string object() const;
  [[nodiscard]] State state() const;

  // Begins a transaction in `state`; nothing, with `running` set, while another runs.
  std::optional<Transaction> begin(State state, State& running);

  // Within a transaction: the objects of msf-host --json read and --json --verify write.
  std::string read(std::int16_t track);
  std::string write(const encoding::WritePlan& plan);

  // Fails the pending read or write of the transaction that runs, for `why` (the words after
  // "interrupted by"); false when none runs.
  bool cancel(const char* why = "a cancel from the page");
  // What cut the transaction short: the signal's name, "a cancel from the page", or "" while
  // nothing did (the words after "interrupted by").
  [[nodiscard]] std::string interruption() const;
  // What a person is asked to do now ("swipe a card to read"), "" between transactions: the
  // swipe the device waits for, the attempt, and from when its deadline runs.
  void setSwipe(const encoding::SwipeRequest& request, const std::string& prefix = "");
  void setReadSwipe();
  // A batch's ID, its card in hand and the file's cards, for the device's state in every tab
  // (a page opened during the batch follows it by its ID).
  void setBatchPlace(const std::string& batch, std::size_t card, std::size_t cards);
  // The last outcome, in words, for the device's line on the page.
  void setLast(const std::string& words);

  // The words for a failed transaction's result code, with the channel's cause when known.
  [[nodiscard]] std::string failureWords(std::int16_t code, bool reading) const;

  [[nodiscard]] DeviceRecord& record() const { return *plugin_.record; }
  [[nodiscard]] const DeviceSetup& setup() const { return setup_; }

 private:
  friend class Transaction;
  Device(DeviceSetup setup, session::Plugin plugin);
  void end();

  DeviceSetup setup_;
  session::Plugin plugin_;
  serial::SerialChannel channel_;
  mutable std::mutex mutex_;
  State state_ = State::idle;
  const char* cancelledBy_ = nullptr;  // since the transaction began
  std::string prompt_;
  std::string swipe_;  // "read", "write", "writeAgain", "retry", "readBack"; "" for none
  int attempt_ = 0;
  int attempts_ = 0;
  std::chrono::steady_clock::time_point swipeSince_;
  std::string batch_;     // the batch that runs, "" for none
  std::size_t card_ = 0;  // a batch's card in hand, from 1, and its file's cards
  std::size_t cards_ = 0;
  std::string last_;
};

}  // namespace station

#endif  // TQ4715_STATION_DEVICE_H
