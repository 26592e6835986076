// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The emulated device of --emulate: on POSIX on a pseudo-terminal, so that the station's serial
// layer is the one a real port gets; on Windows, which has none, inside the program.
#ifndef TQ4715_STATION_EMULATED_H
#define TQ4715_STATION_EMULATED_H

#include <memory>
#include <string>

#include "emulator/device.h"
#include "serial/local_port.h"

namespace station {

struct EmulatedDevice {
  std::string port;                          // what the station names as its port
  std::shared_ptr<serial::LocalPort> local;  // Windows: the device itself, in place of a port
  std::shared_ptr<void> running;             // POSIX: the pseudo-terminal's server
};

// Starts the device; null with error saying why it cannot be.
std::unique_ptr<EmulatedDevice> startEmulated(const emulator::DeviceOptions& options, int paceBaud,
                                              std::string& error);

}  // namespace station

#endif  // TQ4715_STATION_EMULATED_H
