// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "host/ports.h"

#include <nlohmann/json.hpp>

#include "host/bytes_text.h"

namespace host {
namespace {

std::string quotedText(const std::string& text) { return "\"" + printable(text) + "\""; }

}  // namespace

// Facts that are empty are left out. A port with path P, driver D, vendor V and product Q alone
// reads "P: driver D, USB V:Q", and one without facts is just P.
std::string portLine(const SerialPort& port) {
  std::string facts;
  const auto add = [&facts](const std::string& fact) {
    facts += (facts.empty() ? "" : ", ") + fact;
  };
  if (!port.target.empty()) {
    add("-> " + printable(port.target));
  }
  if (!port.driver.empty()) {
    add("driver " + printable(port.driver));
  }
  // The vendor decides whether the port counts as a USB device; without it the product, name and
  // serial number are not shown.
  if (!port.vendor.empty()) {
    std::string usb = "USB " + printable(port.vendor) + ":" + printable(port.product);
    usb += port.name.empty() ? "" : " " + quotedText(port.name);
    usb += port.serial.empty() ? "" : " serial " + printable(port.serial);
    add(usb);
  }
  return printable(port.path) + (facts.empty() ? "" : ": " + facts);
}

// Unlike portLine, this keeps empty targets and drivers as "", so these keys are present for each
// port. Only "usb" may be missing. No ports at all gives an empty array.
std::string portsObject(const std::vector<SerialPort>& ports) {
  nlohmann::json list = nlohmann::json::array();
  for (const SerialPort& port : ports) {
    nlohmann::json object{{"path", printable(port.path)},
                          {"target", printable(port.target)},
                          {"driver", printable(port.driver)}};
    if (!port.vendor.empty()) {
      object["usb"] = {{"vendor", printable(port.vendor)},
                       {"product", printable(port.product)},
                       {"serial", printable(port.serial)},
                       {"name", printable(port.name)}};
    }
    list.push_back(object);
  }
  return nlohmann::json{{"command", "ports"}, {"ports", list}}.dump();
}

}  // namespace host
