// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host ports: the serial ports this machine has, the way a user finds the device. Linux:
// /dev/serial/by-id/* with the ports they name, ttyUSB*, ttyACM*, and ttyS* only where a UART
// is present, with the driver and the USB identity that sysfs knows. Windows: the COM ports
// the system lists.
#ifndef TQ4715_SERIAL_PORTS_H
#define TQ4715_SERIAL_PORTS_H

#include <functional>
#include <string>
#include <vector>

namespace serial {

struct SerialPort {
  std::string path;    // /dev/ttyUSB0, /dev/serial/by-id/usb-..., COM3
  std::string target;  // a by-id link: the port it names; Windows: the system's device
  std::string driver;  // ftdi_sio, cdc_acm, serial8250, ...; "" when not known
  std::string vendor;  // USB: idVendor and idProduct, four hex digits each
  std::string product;
  std::string serial;  // USB: the serial number and the product's name, when it gives them
  std::string name;
};

// The ports, sorted by path (portOrder). root is where the system's folders are ("/"), another
// folder only in tests; Windows takes no root.
std::vector<SerialPort> listPorts(const std::string& root = "/");

// Whether port path a comes before b: runs of digits by their number, so ttyUSB2 before
// ttyUSB10 and COM2 before COM10.
bool portOrder(const std::string& a, const std::string& b);

// "/dev/ttyUSB0: driver ftdi_sio, USB 0403:6001 \"FT232R USB UART\" serial A1B2C3".
std::string portLine(const SerialPort& port);
// {"command":"ports","ports":[{"path":...,"target":...,"driver":...,"usb":{...}}]}.
std::string portsObject(const std::vector<SerialPort>& ports);

// The ports command: one line per port, or the JSON object, each through output (false when
// it cannot be written); a note on standard error when there is none. The exit status.
int printPorts(bool json, const std::function<bool(const std::string& line)>& output);

}  // namespace serial

#endif  // TQ4715_SERIAL_PORTS_H
