// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Makes a terminal the controlling terminal of a session of its own, held by a small child
// process for as long as this object lives. A terminal belongs to one session at most, so a
// program that opens it later without O_NOCTTY (Wine's server does) cannot take it over, and
// no byte the device sends can reach such a program as a signal or a hang-up.
#ifndef TQ4715_EMULATOR_SESSION_HOLDER_H
#define TQ4715_EMULATOR_SESSION_HOLDER_H

#include <sys/types.h>

#include <memory>
#include <string>

namespace emulator {

class SessionHolder {
 public:
  // The terminal: the slave of a pseudo-terminal whose master this process holds, so that
  // its name is its own while this runs. Null when it cannot be held; error then says why.
  static std::unique_ptr<SessionHolder> start(const std::string& terminal, std::string& error);
  // Ends the child, which lets the terminal go.
  ~SessionHolder();
  SessionHolder(const SessionHolder&) = delete;
  SessionHolder& operator=(const SessionHolder&) = delete;
  SessionHolder(SessionHolder&&) = delete;
  SessionHolder& operator=(SessionHolder&&) = delete;

 private:
  SessionHolder(pid_t child, int socket) : child_(child), socket_(socket) {}

  pid_t child_;
  int socket_;  // the child ends when this closes, also when this process dies
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_SESSION_HOLDER_H
