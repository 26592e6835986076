#include "emulator/pty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace emulator {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

bool writeAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t sent = ::write(fd, bytes, count);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    bytes += sent;
    count -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

std::unique_ptr<PtyDevice> PtyDevice::start(Card card, Behaviour behaviour, int paceBaud,
                                            std::string& error) {
  std::unique_ptr<PtyDevice> pty(new PtyDevice(std::move(card), std::move(behaviour), paceBaud));
  termios raw{};
  cfmakeraw(&raw);
  char name[256] = {};
  if (openpty(&pty->master_, &pty->slave_, name, &raw, nullptr) != 0 ||
      pipe2(pty->stop_, O_CLOEXEC) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  fcntl(pty->master_, F_SETFD, FD_CLOEXEC);
  fcntl(pty->slave_, F_SETFD, FD_CLOEXEC);
  pty->portPath_ = name;
  pty->thread_ = std::thread([device = pty.get()] { device->serve(); });
  return pty;
}

PtyDevice::~PtyDevice() {
  if (thread_.joinable()) {
    const char stop = 0;
    writeAll(stop_[1], &stop, 1);
    thread_.join();
  }
  closeFd(master_);
  closeFd(slave_);
  closeFd(stop_[0]);
  closeFd(stop_[1]);
}

void PtyDevice::serve() {
  pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[1].revents != 0) {
      return;
    }
    char bytes[256];
    const ssize_t received = ::read(master_, bytes, sizeof bytes);
    if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (received <= 0) {
      return;
    }
    const auto count = static_cast<std::size_t>(received);
    if (paceBaud_ > 0) {
      // The host's bytes took their time on the wire before the device has them.
      wireFree_ = std::max(wireFree_, std::chrono::steady_clock::now()) + count * byteTime();
      std::this_thread::sleep_until(wireFree_);
    }
    send(device_.receive(std::string_view(bytes, count)));
  }
}

// Ten bit times a byte: start bit, eight data bits, stop bit.
std::chrono::nanoseconds PtyDevice::byteTime() const {
  return std::chrono::nanoseconds(10'000'000'000LL / paceBaud_);
}

void PtyDevice::send(const std::string& reply) {
  if (paceBaud_ <= 0) {
    writeAll(master_, reply.data(), reply.size());
    return;
  }
  wireFree_ = std::max(wireFree_, std::chrono::steady_clock::now());
  for (const char byte : reply) {
    wireFree_ += byteTime();
    std::this_thread::sleep_until(wireFree_);
    writeAll(master_, &byte, 1);
  }
}

}  // namespace emulator
