// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/pty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "emulator/emulated_responder.h"

namespace emulator {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// The master side, non-blocking, every wait also watching the stop pipe: once that is
// readable (it stays so) every call returns false at once, so the server never outlives
// its owner.
class PtyLine final : public Line {
 public:
  PtyLine(int master, int stop) : master_(master), stop_(stop) {}

  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t sent = ::write(master_, bytes.data(), bytes.size());
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
      } else if (sent == 0 || (errno != EAGAIN && errno != EINTR) || !await(POLLOUT, nullptr)) {
        return false;
      }
    }
    return true;
  }

  bool waitUntil(std::chrono::steady_clock::time_point when) override { return await(0, &when); }

  // Waits until the master has input; false when stopping or the line failed.
  bool awaitInput() { return await(POLLIN, nullptr); }

 private:
  // Waits for events on the master (none: only for the time), until `until` if given.
  bool await(short events, const std::chrono::steady_clock::time_point* until) {
    pollfd fds[2] = {{stop_, POLLIN, 0}, {master_, events, 0}};
    const nfds_t count = events != 0 ? 2 : 1;
    for (;;) {
      timespec left{};
      if (until != nullptr) {
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            *until - std::chrono::steady_clock::now());
        const long long ns = wait.count() > 0 ? wait.count() : 0;
        left.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        left.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      }
      const int ready = ppoll(fds, count, until != nullptr ? &left : nullptr, nullptr);
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready < 0 || fds[0].revents != 0) {
        return false;
      }
      if (ready > 0 || until != nullptr) {
        return true;  // the master is ready, or the time has come
      }
    }
  }

  int master_;
  int stop_;
};

}  // namespace

std::unique_ptr<PtyDevice> PtyDevice::start(Card card, Behaviour behaviour, int paceBaud,
                                            std::string& error) {
  return start(std::make_unique<EmulatedResponder>(std::move(card), std::move(behaviour), paceBaud),
               error);
}

std::unique_ptr<PtyDevice> PtyDevice::start(std::unique_ptr<Responder> responder,
                                            std::string& error) {
  std::unique_ptr<PtyDevice> pty(new PtyDevice(std::move(responder)));
  if (!pty->open(error)) {
    return nullptr;
  }
  pty->thread_ = std::thread([device = pty.get()] { device->serve(); });
  return pty;
}

// Raw from the first moment, so no byte of the device's is ever taken for a signal or a
// line edit, whoever opens the slave and however.
bool PtyDevice::open(std::string& error) {
  termios raw{};
  cfmakeraw(&raw);
  raw.c_cflag |= CREAD | CLOCAL;
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  char name[256] = {};
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  portPath_ = name;
  return true;
}

PtyDevice::~PtyDevice() {
  if (thread_.joinable()) {
    const char stop = 0;
    while (::write(stop_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  closeFd(master_);
  closeFd(slave_);
  closeFd(stop_[0]);
  closeFd(stop_[1]);
}

void PtyDevice::serve() {
  PtyLine line(master_, stop_[0]);
  while (line.awaitInput()) {
    char bytes[256];
    const ssize_t received = ::read(master_, bytes, sizeof bytes);
    if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (received <= 0) {
      return;
    }
    responder_->receive(std::string_view(bytes, static_cast<std::size_t>(received)), line);
  }
}

}  // namespace emulator
