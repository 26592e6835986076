// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/port_checks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "conform/leftovers.h"
#include "conform/trial.h"

namespace conform {
namespace {

using std::chrono::milliseconds;

// How long a read's answer is held while two hosts try the port.
constexpr milliseconds exclusiveHold{1000};
// A cancelled host ends within this.
constexpr milliseconds cancelWithin{2000};
constexpr milliseconds commandPatience{10000};
constexpr milliseconds lookForCommandEvery{5};

struct Flag {
  tcflag_t bit;
  const char* name;
};

// Settings that turn the line's bytes into something else: each one fails.
constexpr Flag wrongInput[] = {
    {ICRNL, "ICRNL"}, {INLCR, "INLCR"}, {IGNCR, "IGNCR"}, {IXON, "IXON"}, {IXOFF, "IXOFF"}};
constexpr Flag wrongOutput[] = {{ONLCR, "ONLCR"}, {OCRNL, "OCRNL"}};
constexpr Flag wrongLocal[] = {{ECHO, "ECHO"}, {ECHONL, "ECHONL"}, {ICANON, "ICANON"}};
// Other departures from raw 8N1: each one warns.
constexpr Flag oddInput[] = {
    {ISTRIP, "ISTRIP"}, {INPCK, "INPCK"}, {PARMRK, "PARMRK"}, {BRKINT, "BRKINT"}, {IXANY, "IXANY"}};
constexpr Flag oddLocal[] = {{ISIG, "ISIG"}, {IEXTEN, "IEXTEN"}};
constexpr Flag oddControl[] = {{PARENB, "PARENB"}, {CSTOPB, "CSTOPB"}, {CRTSCTS, "CRTSCTS"}};

void addSet(std::string& list, tcflag_t flags, const auto& known) {
  for (const Flag& flag : known) {
    if ((flags & flag.bit) != 0) {
      if (!list.empty()) {
        list += ' ';
      }
      list += flag.name;
    }
  }
}

// Settings a host must give back: a raw line at another rate, that waits for a byte.
termios before(int fd) {
  termios settings{};
  tcgetattr(fd, &settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 3;
  cfsetispeed(&settings, B4800);
  cfsetospeed(&settings, B4800);
  return settings;
}

// The settings that differ, by name: "" when none does. Under Wine only what a Windows
// host can set and give back counts: the rate, the frame and the flow control (Wine's own
// terminal settings, such as VMIN and VTIME, are not the host's).
std::string differences(const termios& a, const termios& b, bool wine) {
  constexpr tcflag_t frame = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
  std::string names;
  const auto note = [&names](bool differs, const char* name) {
    if (differs) {
      names += (names.empty() ? "" : ", ") + std::string(name);
    }
  };
  note(cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b), "speed");
  if (wine) {
    note(((a.c_cflag ^ b.c_cflag) & frame) != 0, "c_cflag");
    note(((a.c_iflag ^ b.c_iflag) & (IXON | IXOFF)) != 0, "c_iflag");
    return names;
  }
  note(a.c_iflag != b.c_iflag, "c_iflag");
  note(a.c_oflag != b.c_oflag, "c_oflag");
  note(a.c_cflag != b.c_cflag, "c_cflag");
  note(a.c_lflag != b.c_lflag, "c_lflag");
  note(a.c_cc[VMIN] != b.c_cc[VMIN], "VMIN");
  note(a.c_cc[VTIME] != b.c_cc[VTIME], "VTIME");
  note(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0 && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME],
       "c_cc");
  return names;
}

// What is wrong with the port once the host has gone: "" when it is as before and free.
std::string released(const Port& port, const termios& expected, bool wine) {
  std::string wrong;
  termios now{};
  if (tcgetattr(port.fd(), &now) != 0) {
    wrong = "its settings cannot be read";
  } else if (const std::string differ = differences(expected, now, wine); !differ.empty()) {
    wrong = "its settings were not given back (" + differ + ")";
  }
  int exclusive = 0;
  if (ioctl(port.fd(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    wrong += std::string(wrong.empty() ? "" : "; ") + "it was left open for exclusive use only";
  }
  const int fd = ::open(port.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    wrong += std::string(wrong.empty() ? "" : "; ") + "it cannot be opened and locked";
  }
  if (fd >= 0) {
    ::close(fd);
  }
  if (const std::string holders = holdersOf(port.path()); !holders.empty()) {
    wrong += std::string(wrong.empty() ? "" : "; ") + "it is still open in " + holders;
  }
  return wrong;
}

// Waits until the host has sent its read command (reset and read, 4 bytes at least).
bool commanded(const Port& port) {
  const auto end = std::chrono::steady_clock::now() + commandPatience;
  while (port.observed.fromHost().size() < 4) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    std::this_thread::sleep_for(lookForCommandEvery);
  }
  return true;
}

// One cancellation by the signal; "" when the host ended in time and released the port.
std::string cancelledBy(Trial& trial, int signal, const char* name) {
  auto port = trial.port({Fault::hold, "", trial.setup().watchdog * 2});
  if (!port->ok()) {
    return port->error();
  }
  const termios expected = before(port->fd());
  tcsetattr(port->fd(), TCSANOW, &expected);
  auto host = trial.startRead(*port, 2);
  if (!commanded(*port)) {
    return std::string("the host sent no read command, so ") + name + " was not sent";
  }
  const auto sent = std::chrono::steady_clock::now();
  host->signal(signal);
  const auto bound =
      cancelWithin + std::chrono::duration_cast<milliseconds>(sent - host->startedAt());
  const HostResult result = trial.finish(*port, *host, bound);
  if (result.timedOut) {
    return std::string("the host did not end within 2 s of ") + name;
  }
  if (const std::string wrong = released(*port, expected, !trial.setup().wineCom.empty());
      !wrong.empty()) {
    return std::string("after ") + name + " " + wrong;
  }
  return "";
}

}  // namespace

Outcome exclusive(Trial& trial) {
  const std::string runs = trial.setup().otherReadTemplate.empty()
                               ? "two runs at once on one port"
                               : "the host and the other host at once on one port";
  for (int round = 0; round < trial.setup().repeat; ++round) {
    auto port = trial.port({Fault::hold, "", exclusiveHold});
    if (!port->ok()) {
      return {Verdict::fail, port->error()};
    }
    // In turn which starts first, so that each gets the chance to keep the other off.
    const bool otherFirst = round % 2 == 1;
    auto first = trial.startRead(*port, 23, otherFirst);
    auto second = trial.startRead(*port, 23, !otherFirst);
    const HostResult one = trial.finish(*port, *first);
    const HostResult two = trial.finish(*port, *second);
    bool overlap = false;
    {
      const std::lock_guard lock(port->observed.mutex);
      overlap = port->observed.overlap;
    }
    if ((one.succeeded() && !trial.gave(one, 23)) || (two.succeeded() && !trial.gave(two, 23))) {
      return {Verdict::fail, runs + ": one reported success with wrong data"};
    }
    if (overlap) {
      return {Verdict::fail, runs + ": both sent commands to the device"};
    }
    if (!one.succeeded() && !two.succeeded()) {
      return {Verdict::warn, runs + ": both failed (" + trial.said(one) + ")"};
    }
  }
  return {Verdict::pass, runs + ", " + std::to_string(trial.setup().repeat) +
                             " times: one refused, or both right"};
}

Outcome rawLine(Trial& trial) {
  auto port = trial.port();
  if (!port->ok()) {
    return {Verdict::fail, port->error()};
  }
  // A cooked line, as a terminal starts: the host makes it raw.
  termios cooked = before(port->fd());
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO;
  tcsetattr(port->fd(), TCSANOW, &cooked);
  trial.read(*port, 2);
  std::optional<termios> seen;
  {
    const std::lock_guard lock(port->observed.mutex);
    seen = port->observed.settingsAtFirstByte;
  }
  if (!seen) {
    return {Verdict::fail, "the host sent no command"};
  }
  std::string wrong;
  addSet(wrong, seen->c_iflag, wrongInput);
  if ((seen->c_oflag & OPOST) != 0) {
    addSet(wrong, seen->c_oflag, wrongOutput);
  }
  addSet(wrong, seen->c_lflag, wrongLocal);
  if (!wrong.empty()) {
    return {Verdict::fail, "at the first command the line had " + wrong};
  }
  std::string odd;
  addSet(odd, seen->c_iflag, oddInput);
  addSet(odd, seen->c_lflag, oddLocal);
  addSet(odd, seen->c_cflag, oddControl);
  if ((seen->c_cflag & CSIZE) != CS8) {
    odd += std::string(odd.empty() ? "" : " ") + "not CS8";
  }
  if ((seen->c_cflag & CREAD) == 0) {
    odd += std::string(odd.empty() ? "" : " ") + "no CREAD";
  }
  if ((seen->c_cflag & CLOCAL) == 0) {
    odd += std::string(odd.empty() ? "" : " ") + "no CLOCAL";
  }
  if (!odd.empty()) {
    return {Verdict::warn, "at the first command the line had " + odd};
  }
  return {Verdict::pass, "raw 8N1, receiver on, modem lines ignored at the first command"};
}

Outcome release(Trial& trial) {
  auto port = trial.port();
  if (!port->ok()) {
    return {Verdict::fail, port->error()};
  }
  const termios expected = before(port->fd());
  tcsetattr(port->fd(), TCSANOW, &expected);
  trial.read(*port, 2);
  if (const std::string wrong = released(*port, expected, !trial.setup().wineCom.empty());
      !wrong.empty()) {
    return {Verdict::fail, "after the host exited, " + wrong};
  }
  return {Verdict::pass,
          "after the host exited, the port had its settings back and opened exclusively"};
}

Outcome cancel(Trial& trial) {
  // Windows has no SIGTERM: under Wine it ends the program unasked, so only SIGINT (Ctrl-C,
  // which Wine passes on as the console's Ctrl-C) is sent there.
  const bool wine = !trial.setup().wineCom.empty();
  for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
    if (wine && signal == SIGTERM) {
      continue;
    }
    if (const std::string wrong = cancelledBy(trial, signal, name); !wrong.empty()) {
      return {Verdict::fail, wrong};
    }
  }
  return {Verdict::pass,
          wine ? "SIGINT amid a swipe: the host ended within 2 s and released the port "
                 "(no SIGTERM under Wine)"
               : "SIGINT and SIGTERM amid a swipe: the host ended within 2 s and "
                 "released the port"};
}

}  // namespace conform
