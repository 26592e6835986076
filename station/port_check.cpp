// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/port_check.h"

#if defined(_WIN32)

namespace station {

// A COM name is a serial line's, or a driver's that says what it is when opened.
PortCheck checkPort(const std::string& /*path*/) { return {}; }

}  // namespace station

#else

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace station {
namespace {

// Linux's device numbers (Documentation/admin-guide/devices.txt).
constexpr unsigned consoleMajor = 4;       // tty0 to tty63 are virtual consoles
constexpr unsigned lastConsoleMinor = 63;  // ttyS0 and on share the major from 64
constexpr unsigned terminalMajor = 5;      // 0 /dev/tty, 1 /dev/console
constexpr unsigned firstPtyMajor = 136;    // /dev/pts/N: 136 to 143
constexpr unsigned lastPtyMajor = 143;

constexpr const char* instead =
    ": give the reader's serial port, e.g. /dev/ttyUSB0 (msf-host ports lists them)";

}  // namespace

PortCheck checkPort(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0 || !S_ISCHR(file.st_mode)) {
    return {};
  }
  const unsigned kind = major(file.st_rdev);
  const unsigned number = minor(file.st_rdev);
  if (kind == consoleMajor && number <= lastConsoleMinor) {
    return {path + " is a virtual console (this machine's screen and keyboard), not a serial port" +
                instead,
            ""};
  }
  if (kind == terminalMajor && number <= 1) {
    return {path + " is a terminal of this machine, not a serial port" + instead, ""};
  }
  if (kind >= firstPtyMajor && kind <= lastPtyMajor) {
    return {"", path +
                    " is a pseudo-terminal, not a serial line: a reader answers there only "
                    "when an emulator serves it (msf-emulator)"};
  }
  return {};
}

}  // namespace station

#endif
