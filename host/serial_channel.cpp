/*
 * Drives a serial port through termios, poll and a plain file descriptor. open checks the rate,
 * sets the device to raw mode and stores the descriptor; read, write, purge and close work on it
 * and return -1 while there is none. A stored descriptor of -1 means closed, so a second open
 * fails until close has run.
 */
#include "host/serial_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

namespace host {
namespace {

struct Rate {
  int baud;
  speed_t speed;
};

// Pairs each number with its termios constant, which POSIX does not require to equal the rate.
// Both open and baudRates read this table.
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

// Multiplies in 64 bits, then clamps: 10 units of 1000 ms give 10000, and 3000000 units give
// INT_MAX. A negative product becomes 0, because poll would take it as an endless wait.
int pollTimeoutMs(std::int32_t timeout, int unitMs) {
  const long long ms = static_cast<long long>(timeout) * unitMs;
  return ms < 0 ? 0 : static_cast<int>(ms > INT_MAX ? INT_MAX : ms);
}

}  // namespace

std::vector<int> baudRates() {
  std::vector<int> bauds;
  for (const Rate& rate : rates) {
    bauds.push_back(rate.baud);
  }
  return bauds;
}

struct SerialChannel::Port {
  int fd = -1;
};

SerialChannel::SerialChannel(SerialSettings settings)
    : settings_(std::move(settings)), port_(std::make_unique<Port>()) {}

SerialChannel::~SerialChannel() {
  if (port_->fd >= 0) {
    ::close(port_->fd);
  }
}

std::int32_t SerialChannel::open(std::int32_t /*mode*/) {
  if (port_->fd >= 0) {
    openError_ = settings_.path + " is already open";
    return -1;
  }
  const Rate* rate = rateFor(settings_.baud);
  if (rate == nullptr) {
    openError_ = "unsupported baud rate " + std::to_string(settings_.baud);
    return -1;
  }
  const int fd = ::open(settings_.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    openError_ = "cannot open " + settings_.path + ": " + std::strerror(errno);
    return -1;
  }
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    // The message is built before ::close, which may overwrite errno.
    openError_ = settings_.path + " is not a terminal: " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // With both at 0 a read returns at once with what has arrived; the waiting is left to poll.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, rate->speed) != 0 || cfsetospeed(&tio, rate->speed) != 0 ||
      tcsetattr(fd, TCSANOW, &tio) != 0) {
    openError_ = "cannot configure " + settings_.path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // Stored only after each step has succeeded, so a failed open leaves the channel closed.
  port_->fd = fd;
  openError_.clear();
  return 0;
}

std::int32_t SerialChannel::close() {
  if (port_->fd < 0) {
    return -1;
  }
  const int result = ::close(port_->fd);
  port_->fd = -1;
  return result;
}

// Waits for the first bytes only, so it may return fewer than count.
std::int32_t SerialChannel::read(void* bytes, std::int32_t count, std::int32_t timeout) {
  if (port_->fd < 0 || count < 0) {
    return -1;
  }
  pollfd ready{port_->fd, POLLIN, 0};
  int polled = 0;
  do {
    polled = poll(&ready, 1, pollTimeoutMs(timeout, settings_.timeoutUnitMs));
  } while (polled < 0 && errno == EINTR);
  if (polled <= 0) {
    return polled;  // 0: timed out; -1: failed
  }
  // Woken by a hang-up or an error, with no data to read.
  if ((ready.revents & POLLIN) == 0) {
    return -1;
  }
  ssize_t received = 0;
  do {
    received = ::read(port_->fd, bytes, static_cast<std::size_t>(count));
  } while (received < 0 && errno == EINTR);
  return static_cast<std::int32_t>(received);
}

std::int32_t SerialChannel::write(const void* bytes, std::int32_t count) {
  if (port_->fd < 0 || count < 0) {
    return -1;
  }
  const auto* next = static_cast<const char*>(bytes);
  auto left = static_cast<std::size_t>(count);
  while (left > 0) {
    const ssize_t sent = ::write(port_->fd, next, left);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return -1;
    }
    // The port may take only part: if 4 of 10 bytes went out, the next round sends the other 6.
    next += sent;
    left -= static_cast<std::size_t>(sent);
  }
  return count;
}

// Drops input received but not yet read; output still waiting is kept.
std::int32_t SerialChannel::purge() { return port_->fd >= 0 ? tcflush(port_->fd, TCIFLUSH) : -1; }

}  // namespace host
