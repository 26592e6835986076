// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "serial/ports.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "session/results.h"

namespace serial {
namespace {

// A name as the system gives it, for a line of text: control bytes, which would break the
// line or move the cursor, shown as "?". (JSON escapes them itself.)
std::string visible(std::string text) {
  for (char& byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    byte = code < ' ' || code == 0x7f ? '?' : byte;
  }
  return text;
}

// Appended piece by piece: "\"" + text draws a false -Wrestrict from g++ 12. A quote or a
// backslash in the name is escaped, so that the quoted name ends where it seems to.
std::string quotedText(const std::string& text) {
  std::string quoted = "\"";
  for (const char byte : visible(text)) {
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
    }
    quoted += byte;
  }
  quoted += '"';
  return quoted;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool portOrder(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      const std::size_t iEnd = a.find_first_not_of("0123456789", i);
      const std::size_t jEnd = b.find_first_not_of("0123456789", j);
      const std::string_view x = std::string_view(a).substr(i, iEnd - i);
      const std::string_view y = std::string_view(b).substr(j, jEnd - j);
      const std::string_view xs = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      const std::string_view ys = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      if (xs.size() != ys.size()) {
        return xs.size() < ys.size();
      }
      if (xs != ys) {
        return xs < ys;
      }
      i = iEnd == std::string::npos ? a.size() : iEnd;
      j = jEnd == std::string::npos ? b.size() : jEnd;
      continue;
    }
    if (a[i] != b[j]) {
      return a[i] < b[j];
    }
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
}

std::string portLine(const SerialPort& port) {
  std::string facts;
  const auto add = [&facts](const std::string& fact) {
    facts += (facts.empty() ? "" : ", ") + fact;
  };
  if (!port.target.empty()) {
    add("-> " + visible(port.target));
  }
  if (!port.driver.empty()) {
    add("driver " + visible(port.driver));
  }
  if (!port.vendor.empty()) {
    std::string usb = "USB " + visible(port.vendor) + ":" + visible(port.product);
    if (!port.name.empty()) {
      usb += ' ';
      usb += quotedText(port.name);
    }
    usb += port.serial.empty() ? "" : " serial " + visible(port.serial);
    add(usb);
  }
  return visible(port.path) + (facts.empty() ? "" : ": " + facts);
}

std::string portsObject(const std::vector<SerialPort>& ports) {
  nlohmann::json list = nlohmann::json::array();
  for (const SerialPort& port : ports) {
    nlohmann::json object{{"path", port.path}, {"target", port.target}, {"driver", port.driver}};
    if (!port.vendor.empty()) {
      object["usb"] = {{"vendor", port.vendor},
                       {"product", port.product},
                       {"serial", port.serial},
                       {"name", port.name}};
    }
    list.push_back(object);
  }
  // Names that are not UTF-8 are kept readable rather than refused.
  return nlohmann::json{{"command", "ports"}, {"ports", list}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int printPorts(bool json, const std::function<bool(const std::string& line)>& output) {
  const std::vector<SerialPort> ports = listPorts();
  if (json) {
    return output(portsObject(ports)) ? session::exitOk : session::exitFailure;
  }
  for (const SerialPort& port : ports) {
    if (!output(portLine(port))) {
      return session::exitFailure;
    }
  }
  if (ports.empty()) {
    std::fputs("msf-host: ports: no serial port found\n", stderr);
  }
  return session::exitOk;
}

}  // namespace serial
