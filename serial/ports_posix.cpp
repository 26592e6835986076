// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The ports as udev and sysfs show them: /sys/class/tty/NAME for each terminal the kernel
// has, its device's driver and, up its device's folders, the USB device it belongs to.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "serial/ports.h"

namespace serial {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view listedKinds[] = {"ttyUSB", "ttyACM", "ttyS"};
constexpr std::string_view onboardKind = "ttyS";
// The serial core's type of a port where no UART answered.
constexpr std::string_view noUart = "0";

// The first line of a small sysfs file, or "".
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool listed(const std::string& name) {
  return std::any_of(std::begin(listedKinds), std::end(listedKinds), [&name](std::string_view k) {
    return name.size() > k.size() && name.compare(0, k.size(), k) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(k.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
  });
}

// An 8250-style port is listed for every possible UART; its type tells whether one is there.
bool uartPresent(const fs::path& tty) {
  std::error_code error;
  if (fs::exists(tty / "type", error)) {
    return firstLine(tty / "type") != noUart;
  }
  return fs::exists(tty / "device" / "driver", error);
}

// The USB device a terminal belongs to: the nearest folder above its device with an
// idVendor, within root.
void addUsbIdentity(const fs::path& root, const fs::path& tty, SerialPort& port) {
  std::error_code error;
  fs::path at = fs::canonical(tty / "device", error);
  const fs::path top = fs::canonical(root, error);
  for (; !error && at.has_relative_path() && at != top; at = at.parent_path()) {
    if (fs::exists(at / "idVendor", error)) {
      port.vendor = firstLine(at / "idVendor");
      port.product = firstLine(at / "idProduct");
      port.serial = firstLine(at / "serial");
      port.name = firstLine(at / "product");
      return;
    }
  }
}

// The name of the folder a sysfs link points to, "" when there is no such link.
std::string linkedName(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? "" : target.filename().string();
}

// The driver of the tty's device. Since Linux 6.3 the device of a serial port is one of the
// serial core's own ("serial-base", drivers "port" and "ctrl"); the driver that knows the
// hardware is that of the first device above them.
std::string driverOf(const fs::path& tty) {
  std::error_code error;
  fs::path device = fs::canonical(tty / "device", error);
  if (error) {
    return linkedName(tty / "device" / "driver");
  }
  while (linkedName(device / "subsystem") == "serial-base" && device.has_relative_path()) {
    device = device.parent_path();
  }
  return linkedName(device / "driver");
}

SerialPort describeTty(const fs::path& root, const std::string& name) {
  const fs::path tty = root / "sys/class/tty" / name;
  SerialPort port;
  port.path = "/dev/" + name;
  port.driver = driverOf(tty);
  addUsbIdentity(root, tty, port);
  return port;
}

std::vector<SerialPort> ttys(const fs::path& root) {
  std::vector<SerialPort> ports;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "sys/class/tty", error)) {
    const std::string name = entry.path().filename().string();
    if (!listed(name) || (name.rfind(onboardKind, 0) == 0 && !uartPresent(entry.path()))) {
      continue;
    }
    ports.push_back(describeTty(root, name));
  }
  return ports;
}

// /dev/serial/by-id: the names udev gives each USB serial device, stable across plugging.
void addById(const fs::path& root, const std::vector<SerialPort>& terminals,
             std::vector<SerialPort>& links) {
  const fs::path folder = root / "dev/serial/by-id";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const fs::path link = fs::read_symlink(entry.path(), error);
    if (error) {
      continue;
    }
    // A link that leads back to itself names no port.
    (void)fs::canonical(entry.path(), error);
    if (error == std::errc::too_many_symbolic_link_levels) {
      continue;
    }
    SerialPort port;
    port.path = "/dev/serial/by-id/" + entry.path().filename().string();
    const fs::path target =
        (link.is_absolute() ? link : fs::path("/dev/serial/by-id") / link).lexically_normal();
    port.target = target.string();
    const auto same = std::find_if(terminals.begin(), terminals.end(),
                                   [&port](const SerialPort& k) { return k.path == port.target; });
    if (same != terminals.end()) {
      port.driver = same->driver;
      port.vendor = same->vendor;
      port.product = same->product;
      port.serial = same->serial;
      port.name = same->name;
    }
    links.push_back(port);
  }
}

}  // namespace

std::vector<SerialPort> listPorts(const std::string& root) {
  std::vector<SerialPort> ports = ttys(root);
  std::vector<SerialPort> links;
  addById(root, ports, links);
  ports.insert(ports.end(), links.begin(), links.end());
  std::sort(ports.begin(), ports.end(),
            [](const SerialPort& a, const SerialPort& b) { return portOrder(a.path, b.path); });
  return ports;
}

}  // namespace serial
