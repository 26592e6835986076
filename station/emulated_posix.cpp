// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/pty_device.h"
#include "station/emulated.h"

namespace station {

std::unique_ptr<EmulatedDevice> startEmulated(const emulator::DeviceOptions& options, int paceBaud,
                                              std::string& error) {
  std::shared_ptr<emulator::PtyDevice> pty = emulator::PtyDevice::start(
      emulator::cardFromText(options.card), emulator::behaviourOf(options), paceBaud, error);
  if (!pty) {
    return nullptr;
  }
  const std::string port = pty->portPath();
  return std::make_unique<EmulatedDevice>(EmulatedDevice{port, nullptr, std::move(pty)});
}

}  // namespace station
