// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-station's command line: the device (a port, or the emulated one with its card and
// faults), the plug-in, the loopback port to listen on, and whether to open a browser.
#ifndef TQ4715_STATION_OPTIONS_H
#define TQ4715_STATION_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/device.h"

namespace CLI {
class App;
}

namespace station {

struct Options {
  std::string port;
  std::string plugin;
  std::string listen;  // "127.0.0.1:N", or "" for a free port
  bool open = false;
  int baud = 9600;
  double deadlineSeconds = 30;
  bool emulate = false;
  emulator::DeviceOptions device;
};

void addOptions(CLI::App& app, Options& options);

// The port of a --listen value: 127.0.0.1:N with N from 1 to 65535; nothing for any other.
std::optional<std::uint16_t> listenPort(std::string_view address);

}  // namespace station

#endif  // TQ4715_STATION_OPTIONS_H
