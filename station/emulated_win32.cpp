// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/in_process_device.h"
#include "station/emulated.h"

namespace station {

std::unique_ptr<EmulatedDevice> startEmulated(const emulator::DeviceOptions& options, int paceBaud,
                                              std::string& /*error*/) {
  auto device = std::make_shared<serial::LocalPortOn<emulator::InProcessDevice>>(
      emulator::cardFromText(options.card), emulator::behaviourOf(options), paceBaud);
  return std::make_unique<EmulatedDevice>(EmulatedDevice{"emulated device", device, nullptr});
}

}  // namespace station
