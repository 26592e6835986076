// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/replay_responder.h"

namespace emulator {

// Answers what is due now, then waits for each later answer in turn; the host's next bytes
// wait in the port meanwhile.
void ReplayResponder::receive(std::string_view bytes, Line& line) {
  replay_.receive(bytes, Replay::Clock::now());
  report();
  for (;;) {
    const std::string due = replay_.takeDue(Replay::Clock::now());
    if (!due.empty() && !line.send(due)) {
      return;
    }
    const auto next = replay_.nextDue();
    if (!next || !line.waitUntil(*next)) {
      return;
    }
  }
}

void ReplayResponder::report() {
  for (const std::string& line : replay_.takeReports()) {
    log_(line);
  }
}

}  // namespace emulator
