// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A device inside the program, which the serial channel drives in place of a port: on
// Windows, which has no pseudo-terminal, the emulated device of --emulate. The channel keeps
// its rules on it (the deadline, interruptions, a cancel, the flush at open); only the port's
// own calls (open, settings, locks) have nothing to do.
#ifndef TQ4715_SERIAL_LOCAL_PORT_H
#define TQ4715_SERIAL_LOCAL_PORT_H

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

namespace serial {

class LocalPort {
 public:
  LocalPort() = default;
  LocalPort(const LocalPort&) = delete;
  LocalPort& operator=(const LocalPort&) = delete;
  LocalPort(LocalPort&&) = delete;
  LocalPort& operator=(LocalPort&&) = delete;
  virtual ~LocalPort() = default;

  // The host's bytes to the device; how many it took.
  virtual std::size_t send(const void* bytes, std::size_t count) = 0;
  // The device's bytes, up to count, waiting until `until` for the first; 0 when none came.
  virtual std::size_t receive(void* bytes, std::size_t count,
                              std::chrono::steady_clock::time_point until) = 0;
  // Drops the device's bytes not read yet (a flush of the input).
  virtual void discardInput() = 0;
  // Drops the host's bytes the device has not taken yet (a flush of the output).
  virtual void discardOutput() = 0;
};

// A LocalPort on any device object with those four calls (the emulator's InProcessDevice),
// which then needs to know nothing of this room.
template <class Device>
class LocalPortOn final : public LocalPort {
 public:
  template <class... Arguments>
  explicit LocalPortOn(Arguments&&... arguments) : device_(std::forward<Arguments>(arguments)...) {}
  std::size_t send(const void* bytes, std::size_t count) override {
    return device_.send(bytes, count);
  }
  std::size_t receive(void* bytes, std::size_t count,
                      std::chrono::steady_clock::time_point until) override {
    return device_.receive(bytes, count, until);
  }
  void discardInput() override { device_.discardInput(); }
  void discardOutput() override { device_.discardOutput(); }

 private:
  Device device_;
};

}  // namespace serial

#endif  // TQ4715_SERIAL_LOCAL_PORT_H
