// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "serial/serial_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/quoted.h"
#include "serial/interrupt.h"

namespace serial {
namespace {

struct Rate {
  int baud;
  speed_t speed;
};

constexpr Rate rates[] = {{1200, B1200},   {2400, B2400},     {4800, B4800},
                          {9600, B9600},   {19200, B19200},   {38400, B38400},
                          {57600, B57600}, {115200, B115200}, {230400, B230400}};

const Rate* rateFor(int baud) {
  for (const Rate& rate : rates) {
    if (rate.baud == baud) {
      return &rate;
    }
  }
  return nullptr;
}

std::string systemError() { return std::strerror(errno); }

termios rawSettings(termios settings, speed_t speed) {
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL: no carrier is needed to open, read or write.
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  return settings;
}

}  // namespace

// The open port: its descriptor, locked for this process alone, and the settings it had
// before, given back when it closes.
struct SerialChannel::Port {
  int fd = -1;
  bool exclusive = false;
  bool saved = false;
  termios original{};

  explicit Port(int descriptor) : fd(descriptor) {}
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  Port(Port&&) = delete;
  Port& operator=(Port&&) = delete;

  // Bytes still queued either way are dropped first after a fault, so a device that stopped
  // reading cannot hold the close up.
  ~Port() { release(false); }

  int release(bool dropQueued) {
    if (fd < 0) {
      return -1;
    }
    if (dropQueued) {
      tcflush(fd, TCIOFLUSH);
    }
    if (saved) {
      tcsetattr(fd, TCSANOW, &original);
    }
    if (exclusive) {
      ioctl(fd, TIOCNXCL);
    }
    const int result = ::close(fd);  // also lets go of the lock
    fd = -1;
    return result;
  }

  // Whether the line has hung up, as poll tells it at once.
  [[nodiscard]] bool hungUp() const {
    pollfd line{fd, POLLIN, 0};
    return poll(&line, 1, 0) > 0 && (line.revents & POLLHUP) != 0;
  }

  // Waits until the port is ready for `events` or `until` has come, the deadline passed or
  // the program was interrupted; fault says why it failed.
  Wait wait(const SerialChannel& channel, short events, Deadline::Clock::time_point until,
            std::string& fault) const {
    const Deadline& deadline = channel.deadline_;
    for (;;) {
      if (const Wait stop = channel.mayGoOn(deadline, fault); stop != Wait::ready) {
        return stop;
      }
      pollfd fds[3] = {
          {fd, events, 0}, {interruptionFd(), POLLIN, 0}, {channel.cancelFds_[0], POLLIN, 0}};
      const int polled = poll(fds, 3, deadline.waitMs(until));
      if (polled < 0 && errno != EINTR) {
        fault = "cannot wait for the port: " + systemError();
        return Wait::failed;
      }
      const int seen = polled > 0 ? fds[0].revents : 0;
      if ((seen & POLLNVAL) != 0) {
        fault = "the port was closed";
        return Wait::failed;
      }
      // Bytes that came before a hang-up are still taken; a write to a hung-up line is not.
      if ((seen & events & POLLIN) != 0 || ((seen & events) != 0 && (seen & POLLHUP) == 0)) {
        return Wait::ready;
      }
      if ((seen & POLLHUP) != 0) {
        fault = disconnected("the line was hung up");
        return Wait::failed;
      }
      if ((seen & POLLERR) != 0) {
        fault = disconnected("the port reported an error");
        return Wait::failed;
      }
      if (polled == 0 && msUntil(until) == 0 && !deadline.passed()) {
        return Wait::timedOut;
      }
    }
  }
};

std::vector<int> baudRates() {
  std::vector<int> bauds;
  for (const Rate& rate : rates) {
    bauds.push_back(rate.baud);
  }
  return bauds;
}

SerialChannel::SerialChannel(SerialSettings settings) : settings_(std::move(settings)) {
  if (pipe2(cancelFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    cancelFds_[0] = cancelFds_[1] = -1;  // a cancel is then seen between waits only
  }
}

SerialChannel::~SerialChannel() {
  port_.reset();
  held_.reset();
  for (const int fd : cancelFds_) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

void SerialChannel::wakeCancelled() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(cancelFds_[1], &byte, 1);
}

void SerialChannel::clearCancel() {
  char drained[16];
  while (cancelFds_[0] >= 0 && ::read(cancelFds_[0], drained, sizeof drained) > 0) {
  }
  cancelled_ = false;
}

bool SerialChannel::hold() {
  if (open(0) != 0) {
    return false;
  }
  held_ = std::move(port_);
  holding_ = true;
  return true;
}

std::int32_t SerialChannel::open(std::int32_t /*mode*/) {
  if (!mayOpen()) {
    return -1;
  }
  const std::string path = cli::shownPath(settings_.path);  // as the messages name it
  const Rate* rate = rateFor(settings_.baud);
  if (rate == nullptr) {
    openError_ = "unsupported baud rate " + std::to_string(settings_.baud);
    return -1;
  }
  if (settings_.local) {  // the emulated device runs on a pseudo-terminal here
    openError_ = "a device inside the program is driven on Windows only";
    return -1;
  }
  if (held_ && held_->hungUp()) {
    held_.reset();  // the device went while the port was held: it is opened again below
  }
  if (held_) {  // hold: the port is open and locked already
    const termios raw = rawSettings(held_->original, rate->speed);
    if (tcsetattr(held_->fd, TCSANOW, &raw) != 0) {
      openError_ = "cannot configure " + path + ": " + systemError();
      return -1;
    }
    tcflush(held_->fd, TCIFLUSH);
    deadline_.start(settings_.deadlineMs);
    port_ = std::move(held_);
    awaitQuiet();
    return 0;
  }
  // O_NONBLOCK: open does not wait for a carrier, and no write can block past a deadline.
  const int fd = ::open(settings_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openError_ = errno == EBUSY ? path + " is in use by another program (opened for exclusive use)"
                                : "cannot open " + path + ": " + systemError();
    return -1;
  }
  auto port = std::make_unique<Port>(fd);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    openError_ = errno == EWOULDBLOCK ? path + " is in use by another program"
                                      : "cannot lock " + path + ": " + systemError();
    return -1;
  }
  if (tcgetattr(fd, &port->original) != 0) {
    openError_ = path + " is not a terminal: " + systemError();
    return -1;
  }
  port->saved = true;
  port->exclusive = ioctl(fd, TIOCEXCL) == 0;
  const termios raw = rawSettings(port->original, rate->speed);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    openError_ = "cannot configure " + path + ": " + systemError();
    return -1;
  }
  // Whatever came before this transaction is not an answer to it.
  tcflush(fd, TCIFLUSH);
  deadline_.start(settings_.deadlineMs);
  port_ = std::move(port);
  awaitQuiet();
  return 0;
}

std::int32_t SerialChannel::close() {
  if (!port_) {
    return -1;
  }
  if (holding_ && fault_.rfind(disconnected(""), 0) != 0) {
    if (!fault_.empty()) {
      tcflush(port_->fd, TCIOFLUSH);
    }
    held_ = std::move(port_);
    return 0;
  }
  if (holding_) {
    // A port that hung up or failed is let go, its lock with it: the next transaction opens
    // and locks the path again, so a device plugged back in is found without a restart.
    port_->release(true);
    port_.reset();
    return 0;
  }
  const int result = port_->release(!fault_.empty());
  port_.reset();
  return result;
}

std::int32_t SerialChannel::read(void* bytes, std::int32_t count, std::int32_t timeout) {
  if (!usable(count)) {
    return -1;
  }
  if (count == 0) {
    return 0;
  }
  const auto until = readUntil(timeout);
  for (;;) {
    std::string fault;
    switch (port_->wait(*this, POLLIN, until, fault)) {
      case Wait::ready:
        break;
      case Wait::timedOut:
        noteFault(fault);
        return 0;
      case Wait::failed:
        noteFault(fault);
        return -1;
    }
    const ssize_t received = ::read(port_->fd, bytes, static_cast<std::size_t>(count));
    if (received > 0) {
      return static_cast<std::int32_t>(received);
    }
    // Readable, yet nothing to read: a hang-up if the line says so, else bytes the other end
    // took back (a device dropping a reply nobody read): wait on, within the timeout.
    if (received == 0 && port_->hungUp()) {
      noteFault(disconnected("the line was hung up"));
      return -1;
    }
    if (received < 0 && errno != EINTR && errno != EAGAIN) {
      noteFault(disconnected(errno == EIO ? "the line was hung up" : systemError()));
      return -1;
    }
    if (msUntil(until) == 0) {
      return 0;
    }
  }
}

std::int32_t SerialChannel::write(const void* bytes, std::int32_t count) {
  if (!usable(count)) {
    return -1;
  }
  const auto* next = static_cast<const char*>(bytes);
  auto left = static_cast<std::size_t>(count);
  const auto patience = writePatience();
  while (left > 0) {
    std::string fault;
    const Wait waited = port_->wait(*this, POLLOUT, Deadline::Clock::now() + patience, fault);
    if (waited == Wait::timedOut && fault.empty()) {
      fault = stalled(patience);
    }
    if (waited != Wait::ready) {
      noteFault(fault);
      return -1;
    }
    const ssize_t sent = ::write(port_->fd, next, left);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (sent <= 0) {
      noteFault(disconnected(sent < 0 ? systemError() : "the port took no byte"));
      return -1;
    }
    next += sent;
    left -= static_cast<std::size_t>(sent);
  }
  return count;
}

std::int32_t SerialChannel::takeWithin(void* bytes, std::int32_t count,
                                       Deadline::Clock::time_point until) {
  std::string fault;
  if (port_->wait(*this, POLLIN, until, fault) != Wait::ready) {
    return fault.empty() ? 0 : -1;
  }
  const ssize_t received = ::read(port_->fd, bytes, static_cast<std::size_t>(count));
  if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
    return 0;
  }
  return received > 0 ? static_cast<std::int32_t>(received) : -1;
}

std::int32_t SerialChannel::purge() { return port_ ? tcflush(port_->fd, TCIFLUSH) : -1; }

}  // namespace serial
