// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's lines on its console: the address, and its messages. The text is UTF-8, as
// every path in the programs; a Windows console is given it as UTF-16, so that a name such as
// C:\Users\Zoë shows as it is whatever the console's code page, while a file or a pipe gets
// the UTF-8 bytes.
#ifndef TQ4715_STATION_CONSOLE_H
#define TQ4715_STATION_CONSOLE_H

#include <cstdio>
#include <functional>
#include <string>

namespace station {

// Writes text and a line break to stream (stdout or stderr); false when it cannot be written.
bool writeLine(std::FILE* stream, const std::string& text);

// Waits until a signal, a console event or the end of the session asks the station to stop,
// calling onLine for each line typed on standard input (Enter in the station's terminal).
void awaitStop(const std::function<void()>& onLine);

}  // namespace station

#endif  // TQ4715_STATION_CONSOLE_H
