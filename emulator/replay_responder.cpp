// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/replay_responder.h"

namespace emulator {

// Answers what is due now and waits for the next answer's time, the host's bytes heard all
// the while. Answers that went out but were not read, like those still waiting for room,
// never reached the host.
Wait ReplayResponder::serve(std::string_view bytes, Clock::time_point now, Line& line) {
  replay_.receive(bytes, now, [this, &line] {
    const std::size_t undelivered = unsent_.size() + line.discardUnread();
    unsent_.clear();
    return undelivered;
  });
  report();
  unsent_ += replay_.takeDue(now);
  unsent_.erase(0, line.send(unsent_));
  return Wait{true, !unsent_.empty(), replay_.nextDue()};
}

void ReplayResponder::report() {
  for (const std::string& line : replay_.takeReports()) {
    log_(line);
  }
}

}  // namespace emulator
