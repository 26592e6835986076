// Serves an emulated device on the master side of a pseudo-terminal pair, in a thread of its
// own, so that a host drives it through the slave side exactly as through a serial port.
#ifndef TQ4715_EMULATOR_PTY_DEVICE_H
#define TQ4715_EMULATOR_PTY_DEVICE_H

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "emulator/device.h"

namespace emulator {

class PtyDevice {
 public:
  // paceBaud > 0 sends each reply byte after 10 bit times at that rate, as a wire would.
  // Null when no pseudo-terminal can be had; error then says why.
  static std::unique_ptr<PtyDevice> start(Card card, Behaviour behaviour, int paceBaud,
                                          std::string& error);
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  // The terminal a host opens as its serial port.
  [[nodiscard]] const std::string& portPath() const { return portPath_; }

 private:
  PtyDevice(Card card, Behaviour behaviour, int paceBaud)
      : device_(std::move(card), std::move(behaviour)), paceBaud_(paceBaud) {}
  void serve();
  void send(const std::string& reply);
  [[nodiscard]] std::chrono::nanoseconds byteTime() const;

  Device device_;
  int paceBaud_;
  int master_ = -1;
  int slave_ = -1;  // kept open so the master never sees a hang-up between transactions
  int stop_[2] = {-1, -1};
  std::string portPath_;
  std::thread thread_;
  std::chrono::steady_clock::time_point wireFree_;  // when the paced wire is next idle
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_PTY_DEVICE_H
