// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A look at --port before the station takes it: a virtual console (/dev/tty0), the program's
// own terminal (/dev/tty) or the system console is no serial line, and taking one would set
// the screen and keyboard to raw bytes; a pseudo-terminal has no reader behind it unless an
// emulator serves it.
#ifndef TQ4715_STATION_PORT_CHECK_H
#define TQ4715_STATION_PORT_CHECK_H

#include <string>

namespace station {

struct PortCheck {
  std::string refusal;  // the station must not take the port: why, and what to give instead
  std::string warning;  // it may, but the person should know
};

// Nothing when the path is missing or another kind of file: the open then names the fault.
PortCheck checkPort(const std::string& path);

}  // namespace station

#endif  // TQ4715_STATION_PORT_CHECK_H
