// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A host channel in memory in front of the emulated device: what the plug-in writes goes to
// the device, and its answers come back one byte per read.
#ifndef TQ4715_TESTS_EMULATED_CHANNEL_H
#define TQ4715_TESTS_EMULATED_CHANNEL_H

#include <cstdint>
#include <string>

#include "emulator/device.h"
#include "session/channel_table.h"

namespace emulated {

class Channel {
 public:
  Channel(emulator::Card card, emulator::Behaviour behaviour)
      : device_(std::move(card), std::move(behaviour)) {}

  void attach(DeviceRecord& record) { session::attach(*this, record); }

  static std::int32_t open(std::int32_t /*mode*/) { return 0; }
  static std::int32_t close() { return 0; }
  std::int32_t read(void* byte, std::int32_t count, std::int32_t timeout);
  std::int32_t write(const void* bytes, std::int32_t count);
  std::int32_t purge();

 private:
  emulator::Device device_;
  std::string pending_;
  std::size_t next_ = 0;
};

}  // namespace emulated

#endif  // TQ4715_TESTS_EMULATED_CHANNEL_H
