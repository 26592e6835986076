// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Serves a device on the master side of a pseudo-terminal pair, in a thread of its own, so
// that a host drives it through the slave side exactly as through a serial port. The slave
// is raw from the start and stays open here, so a host's close is no hang-up for the device.
#ifndef TQ4715_EMULATOR_PTY_DEVICE_H
#define TQ4715_EMULATOR_PTY_DEVICE_H

#include <csignal>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "emulator/device.h"
#include "emulator/responder.h"

namespace emulator {

// The signals that end a program (SIGINT, SIGTERM, SIGHUP). The device's thread never takes
// them: they land on a thread of the program's own, which acts on them.
sigset_t endingSignals();

class PtyDevice {
 public:
  // The emulated reader/writer; paceBaud > 0 sends each byte after 10 bit times at that
  // rate, as a wire would. Null when no pseudo-terminal can be had; error then says why.
  static std::unique_ptr<PtyDevice> start(Card card, Behaviour behaviour, int paceBaud,
                                          std::string& error);
  // Any device that answers the host's bytes.
  static std::unique_ptr<PtyDevice> start(std::unique_ptr<Responder> responder, std::string& error);

  // Stops the device promptly, whatever it is doing (even facing a host that reads nothing),
  // and closes the pseudo-terminal.
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;
  PtyDevice(PtyDevice&&) = delete;
  PtyDevice& operator=(PtyDevice&&) = delete;

  // The terminal a host opens as its serial port.
  [[nodiscard]] const std::string& portPath() const { return portPath_; }

 private:
  explicit PtyDevice(std::unique_ptr<Responder> responder) : responder_(std::move(responder)) {}
  bool open(std::string& error);
  void serve();

  std::unique_ptr<Responder> responder_;
  int master_ = -1;
  int slave_ = -1;  // kept open so the master never sees a hang-up between transactions,
                    // and for the host's unread input
  int stop_[2] = {-1, -1};
  std::string portPath_;
  std::thread thread_;
  // Counted down once the device has served its first turn (bytes it sends on power-up, a
  // stale answer waiting in the line): start returns after it, before any host can open.
  std::latch served_{1};
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_PTY_DEVICE_H
