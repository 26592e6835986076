// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "tests/scripted_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/bytes_text.h"

namespace scripted {
namespace {

// Plays the device's side of a serial conversation on a pseudo-terminal. The constructor opens the
// terminal, queues any stale bytes, plays a first step that expects nothing, and only then starts
// the thread. From there serve() polls the terminal and a stop pipe, take() matches what arrives
// against the steps and answers through sendReply(), and a step's fault changes how serve() goes
// on. mutex_ guards received_ and mismatch_, which tests read from their own threads; step_,
// pending_ and fault_ belong to the serving thread and need no lock. The destructor joins that
// thread before closing any descriptor.
void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Waits until the terminal's input holds `count` bytes, so they are there before a host opens.
void awaitInput(int slave, std::size_t count) {
  // Gives up after about a second of one-millisecond sleeps, or at once if the count cannot be
  // read, so the constructor cannot hang here.
  for (int tries = 0; tries < 1000; ++tries) {
    int queued = 0;
    if (ioctl(slave, FIONREAD, &queued) != 0 || static_cast<std::size_t>(queued) >= count) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

ScriptedPty::ScriptedPty(Script script) : script_(std::move(script)) {
  char name[256] = {};
  // A failure here leaves thread_ unstarted; whatever was opened already sits in the members, and
  // the destructor closes it.
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
    error_ = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return;
  }
  path_ = name;
  // A child process that inherited the master would keep the line up after hangUp closes it here.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Non-blocking, so babble into a full terminal fails at once instead of keeping the thread from
  // the stop pipe.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (!script_.stale.empty()) {
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    sendReply(script_.stale);
    awaitInput(slave_, script_.stale.size());
  }
  // Lets the device speak first: no byte would arrive to set this step off. It runs before the
  // thread exists, so the two cannot race.
  if (!script_.steps.empty() && script_.steps.front().expect.empty()) {
    take("");
  }
  thread_ = std::thread([this] { serve(); });
}

ScriptedPty::~ScriptedPty() {
  if (thread_.joinable()) {
    // The byte wakes a poll that may have no timeout; without it the join could wait forever.
    const char stop = 0;
    [[maybe_unused]] const ssize_t sent = ::write(stop_[1], &stop, 1);
    thread_.join();
  }
  closeFd(master_);
  closeFd(slave_);
  closeFd(stop_[0]);
  closeFd(stop_[1]);
}

termios ScriptedPty::settings() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

std::string ScriptedPty::received() const {
  const std::lock_guard lock(mutex_);
  return received_;
}

bool ScriptedPty::awaitReceived(std::string_view bytes, std::chrono::milliseconds within) const {
  const auto until = std::chrono::steady_clock::now() + within;
  // Looks before it checks the clock, so even a wait of zero finds bytes that have already come.
  while (received().find(bytes) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string ScriptedPty::mismatch() const {
  const std::lock_guard lock(mutex_);
  return mismatch_;
}

int ScriptedPty::pollTimeoutMs() const {
  if (fault_ != Fault::babble && fault_ != Fault::takeBack) {
    // No time limit: only bytes or the stop pipe end the poll.
    return -1;
  }
  return static_cast<int>(script_.babbleEvery.count());
}

void ScriptedPty::serve() {
  for (;;) {
    // Acted on here, after take() has sent the step's reply. Moving on to deaf makes the close
    // happen once.
    if (fault_ == Fault::hangUp) {
      closeFd(master_);
      fault_ = Fault::deaf;
    }
    const bool reading = fault_ != Fault::deaf && master_ >= 0;
    const bool babbling = fault_ == Fault::babble || fault_ == Fault::takeBack;
    // A fast babble waits for room to write; a slow one for its next beat.
    const auto wanted = static_cast<short>(
        (reading ? POLLIN : 0) | (babbling && script_.babbleEvery.count() == 0 ? POLLOUT : 0));
    // poll skips an entry with a negative descriptor and reports no events for it, so a deaf or
    // closed line leaves just the stop pipe to wake the thread.
    pollfd fds[2] = {{wanted != 0 ? master_ : -1, wanted, 0}, {stop_[0], POLLIN, 0}};
    const int polled = poll(fds, 2, pollTimeoutMs());
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled < 0 || fds[1].revents != 0) {
      return;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      char bytes[4096];
      const ssize_t got = ::read(master_, bytes, sizeof bytes);
      if (got > 0) {
        take(std::string_view(bytes, static_cast<std::size_t>(got)));
      }
    }
    // A timeout is the beat of a slow babble. Bytes from the host end the poll early and the whole
    // interval starts again.
    if (babbling && (polled == 0 || (fds[0].revents & POLLOUT) != 0)) {
      babbleOnce();
    }
  }
}

void ScriptedPty::take(std::string_view bytes) {
  {
    const std::lock_guard lock(mutex_);
    received_.append(bytes);
  }
  if (fault_ != Fault::none || !mismatch().empty()) {
    return;
  }
  pending_.append(bytes);
  while (step_ < script_.steps.size() && fault_ == Fault::none) {
    const Step& step = script_.steps[step_];
    // What has come so far must begin the step's bytes, or the step's bytes what has come.
    const std::size_t compared = std::min(pending_.size(), step.expect.size());
    if (pending_.compare(0, compared, step.expect, 0, compared) != 0) {
      const std::lock_guard lock(mutex_);
      mismatch_ = "expected \"" + cli::printable(step.expect) + "\", got \"" +
                  cli::printable(pending_) + "\"";
      return;
    }
    if (pending_.size() < step.expect.size()) {
      return;
    }
    pending_.erase(0, step.expect.size());
    sendReply(step.reply);
    fault_ = step.fault;
    ++step_;
  }
}

void ScriptedPty::sendReply(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && master_ >= 0) {
    const ssize_t sent = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
    // The terminal is full or the call was interrupted: wait up to 100 ms for room, then go on
    // from the first unsent byte.
    pollfd room{master_, POLLOUT, 0};
    poll(&room, 1, 100);
  }
}

// Babble that finds no room is dropped, as on a line nobody reads.
void ScriptedPty::babbleOnce() {
  if (master_ >= 0) {
    [[maybe_unused]] const ssize_t sent =
        ::write(master_, script_.babble.data(), script_.babble.size());
    if (fault_ == Fault::takeBack) {
      // The input queue belongs to the terminal, not to a descriptor, so flushing it through
      // slave_ takes the bytes from the host too.
      tcflush(slave_, TCIFLUSH);
    }
  }
}

// Returns "" when the compared settings agree, otherwise entries such as "c_cc[5] 0 -> 1; ".
std::string differences(const termios& before, const termios& after) {
  std::string text;
  const auto compare = [&text](const char* field, unsigned long was, unsigned long is) {
    if (was != is) {
      text += std::string(field) + " " + std::to_string(was) + " -> " + std::to_string(is) + "; ";
    }
  };
  compare("c_iflag", before.c_iflag, after.c_iflag);
  compare("c_oflag", before.c_oflag, after.c_oflag);
  compare("c_cflag", before.c_cflag, after.c_cflag);
  compare("c_lflag", before.c_lflag, after.c_lflag);
  compare("ispeed", cfgetispeed(&before), cfgetispeed(&after));
  compare("ospeed", cfgetospeed(&before), cfgetospeed(&after));
  for (std::size_t i = 0; i < NCCS; ++i) {
    compare(("c_cc[" + std::to_string(i) + "]").c_str(), before.c_cc[i], after.c_cc[i]);
  }
  return text;
}

}  // namespace scripted
