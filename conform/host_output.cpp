// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/host_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace conform {
namespace {

constexpr std::size_t headKept = mostPrinted / 2;
constexpr std::size_t tailKept = mostPrinted - headKept;
constexpr std::size_t readAtOnce = 65536;

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Reads from the pipe, once, or at the finish all that waits in it; false at its end or once
// the output passed the bound.
bool take(int fd, KeptOutput& kept, bool waiting) {
  // At the finish, what the pipe holds now: a process left behind may write on without end.
  int waits = 0;
  std::size_t left = readAtOnce;
  if (waiting) {
    left = ioctl(fd, FIONREAD, &waits) == 0 ? static_cast<std::size_t>(waits) : 0;
  }
  char buffer[readAtOnce];
  while (left > 0 && !kept.tooMuch()) {
    const ssize_t got = ::read(fd, buffer, std::min(left, sizeof buffer));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 && errno == EAGAIN) {
      return true;
    }
    if (got <= 0) {
      return false;
    }
    kept.add(std::string_view(buffer, static_cast<std::size_t>(got)));
    left = waiting ? left - static_cast<std::size_t>(got) : 0;
  }
  return !kept.tooMuch();
}

}  // namespace

void KeptOutput::add(std::string_view bytes) {
  total_ += bytes.size();
  const std::size_t toHead = std::min(bytes.size(), headKept - head_.size());
  head_.append(bytes.substr(0, toHead));
  bytes.remove_prefix(toHead);
  tail_.append(bytes);
  if (tail_.size() > 2 * tailKept) {
    tail_.erase(0, tail_.size() - tailKept);
  }
}

std::string KeptOutput::text() const {
  const std::size_t tail = std::min(tail_.size(), tailKept);
  return head_ + tail_.substr(tail_.size() - tail);
}

HostOutput::HostOutput(int out, int err, std::function<void()> tooMuch)
    : fds_{out, err}, onTooMuch_(std::move(tooMuch)) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_[0] = wake_[1] = -1;
    return;  // finish() reads what the pipes hold then
  }
  try {
    thread_ = std::thread([this] { read(); });
  } catch (const std::system_error&) {  // no thread to be had: the same
    closeFd(wake_[0]);
    closeFd(wake_[1]);
  }
}

HostOutput::~HostOutput() { finish(); }

void HostOutput::read() {
  std::array<bool, 2> open = {true, true};
  std::array<KeptOutput*, 2> kept = {&out_, &err_};
  for (;;) {
    std::array<pollfd, 3> ready{};
    std::array<std::size_t, 3> which{};
    nfds_t count = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      if (open[i] && fds_[i] >= 0) {
        which[count] = i;
        ready[count++] = {fds_[i], POLLIN, 0};
      }
    }
    ready[count++] = {wake_[0], POLLIN, 0};
    if (count == 1 || poll(ready.data(), count, -1) < 0) {
      if (count == 1 || errno != EINTR) {
        return;
      }
      continue;
    }
    if (ready[count - 1].revents != 0) {
      return;  // finish() takes the rest
    }
    for (nfds_t i = 0; i + 1 < count; ++i) {
      if (ready[i].revents != 0 && !take(ready[i].fd, *kept[which[i]], false)) {
        open[which[i]] = false;
        if (kept[which[i]]->tooMuch()) {
          onTooMuch_();
          return;
        }
      }
    }
  }
}

void HostOutput::finish() {
  if (finished_) {
    return;
  }
  finished_ = true;
  if (thread_.joinable()) {
    const char stop = 0;
    while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  const bool tooMuchBefore = out_.tooMuch() || err_.tooMuch();
  if (!tooMuchBefore) {
    for (const auto& [fd, kept] : {std::pair{fds_[0], &out_}, std::pair{fds_[1], &err_}}) {
      if (fd >= 0) {
        take(fd, *kept, true);
      }
    }
    if (out_.tooMuch() || err_.tooMuch()) {
      onTooMuch_();
    }
  }
  closeFd(fds_[0]);
  closeFd(fds_[1]);
  closeFd(wake_[0]);
  closeFd(wake_[1]);
}

std::string HostOutput::tooMuch() const {
  return out_.tooMuch() ? "standard output" : err_.tooMuch() ? "standard error" : "";
}

}  // namespace conform
