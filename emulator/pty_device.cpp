// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/pty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "emulator/emulated_responder.h"

namespace emulator {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// The master side, non-blocking and in packet mode, so that a flush of the host's input
// shows as a status byte among the reads; the slave, which the server holds too, for the
// host's unread input.
class PtyLine final : public Line {
 public:
  PtyLine(int master, int slave) : master_(master), slave_(slave) {}

  // The host's next bytes into `bytes`; false when the line failed.
  bool receive(std::string& bytes) {
    bytes.resize(4096);
    const ssize_t got = ::read(master_, bytes.data(), bytes.size());
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
      return false;
    }
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (!bytes.empty() && bytes.front() != TIOCPKT_DATA) {
      noteStatus(static_cast<unsigned char>(bytes.front()));
      bytes.clear();
    } else if (!bytes.empty()) {
      bytes.erase(0, 1);
    }
    return true;
  }

  std::size_t send(std::string_view bytes) override {
    std::size_t sent = 0;
    while (sent < bytes.size() && !failed_) {
      const ssize_t written = ::write(master_, bytes.data() + sent, bytes.size() - sent);
      if (written > 0) {
        sent += static_cast<std::size_t>(written);
      } else if (written < 0 && errno == EAGAIN) {
        break;
      } else if (written == 0 || errno != EINTR) {
        failed_ = true;
      }
    }
    return sent;
  }

  std::size_t unread() override {
    int count = 0;
    return ioctl(slave_, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
  }

  // The flush is the server's own: its status byte is taken at once, and tells nothing.
  std::size_t discardUnread() override {
    const std::size_t count = unread();
    tcflush(slave_, TCIFLUSH);
    pendingStatus();
    discarded_ = false;
    return count;
  }

  // Also asks the master for a status not read yet: a host's flush that emptied its input
  // is there by the time unread() says so.
  bool takeDiscarded() override {
    if (const int status = pendingStatus(); status > 0) {
      noteStatus(static_cast<unsigned char>(status));
    }
    const bool discarded = discarded_;
    discarded_ = false;
    return discarded;
  }

  bool takeOutputDiscarded() override {
    const bool discarded = outputDiscarded_;
    outputDiscarded_ = false;
    return discarded;
  }

  [[nodiscard]] bool failed() const { return failed_; }

 private:
  void noteStatus(unsigned char status) {
    if ((status & TIOCPKT_FLUSHREAD) != 0) {
      discarded_ = true;
    }
    // A pseudo-terminal has no transmit queue: what the host wrote before its flush is on
    // the master already. By the time this status is read, the host may have written its
    // next command behind it (Wine's PurgeComm flushes output, and msf-host.exe sends a
    // status request right after), so nothing is taken off the master: only the emulated
    // wire drops what it has not carried yet.
    if ((status & TIOCPKT_FLUSHWRITE) != 0) {
      outputDiscarded_ = true;
    }
  }

  // The status byte waiting on the master, taken off it; 0 when none waits.
  int pendingStatus() {
    pollfd status{master_, POLLPRI, 0};
    unsigned char byte = 0;
    if (poll(&status, 1, 0) <= 0 || (status.revents & POLLPRI) == 0 ||
        ::read(master_, &byte, 1) != 1) {
      return 0;
    }
    return byte;
  }

  int master_;
  int slave_;
  bool failed_ = false;
  bool discarded_ = false;
  bool outputDiscarded_ = false;
};

// What one wait of the server's loop saw.
struct Woken {
  bool stop = false;
  bool input = false;
};

// Waits for the stop pipe, and for what the Responder asked for; the stop pipe stays
// readable once written, so the server never outlives its owner.
Woken await(int master, int stop, const Wait& wait) {
  const auto events = static_cast<short>((wait.input ? POLLIN : 0) | (wait.room ? POLLOUT : 0));
  pollfd fds[2] = {{stop, POLLIN, 0}, {master, events, 0}};
  for (;;) {
    timespec left{};
    if (wait.until) {
      const auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(*wait.until - Clock::now()).count();
      left.tv_sec = static_cast<time_t>(ns > 0 ? ns / 1'000'000'000 : 0);
      left.tv_nsec = static_cast<long>(ns > 0 ? ns % 1'000'000'000 : 0);
    }
    const int ready = ppoll(fds, events != 0 ? 2 : 1, wait.until ? &left : nullptr, nullptr);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      return {true, false};
    }
    return {fds[0].revents != 0, (fds[1].revents & POLLIN) != 0};
  }
}

}  // namespace

sigset_t endingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&signals, signal);
  }
  return signals;
}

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
  // The device's thread starts with the ending signals blocked. (ThreadSanitizer holds a
  // signal that lands on a thread asleep in ppoll until that thread wakes, which a swipe
  // delay puts off.)
  const sigset_t ending = endingSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  int code = 0;
  try {
    pty->thread_ = std::thread([device = pty.get()] { device->serve(); });
  } catch (const std::system_error& failure) {  // no thread to be had: memory, a limit
    code = failure.code().value();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (code != 0) {
    error = std::string("cannot start the emulated device's thread: ") + std::strerror(code) +
            (code == EAGAIN ? " (no memory for its stack, or no more threads allowed)" : "");
    return nullptr;
  }
  // What the device sends first is in the line before a host can open it and flush, however
  // late its thread is scheduled on a busy machine.
  pty->served_.wait();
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
  int packet = 1;
  if (ioctl(master_, TIOCPKT, &packet) != 0) {
    error = std::string("cannot put the pseudo-terminal in packet mode: ") + std::strerror(errno);
    return false;
  }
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
  PtyLine line(master_, slave_);
  Wait wait = responder_->serve({}, Clock::now(), line);
  served_.count_down();
  std::string bytes;
  while (!line.failed()) {
    if (!wait.input && !wait.room && !wait.until) {
      wait.input = true;  // a Responder that waits for nothing still hears the host
    }
    // Bytes the host sent before the stop are still taken: a replay counts them.
    const Woken woken = await(master_, stop_[0], wait);
    bytes.clear();
    if (woken.input && !line.receive(bytes)) {
      return;
    }
    if (woken.input || !woken.stop) {
      wait = responder_->serve(bytes, Clock::now(), line);
    }
    if (wait.hangUp) {
      closeFd(master_);
      return;
    }
    if (woken.stop) {
      return;
    }
  }
}

}  // namespace emulator
