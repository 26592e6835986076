// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <system_error>
#include <thread>
#include <utility>

#include "station/threads.h"

namespace station {

bool startThread(std::function<void()> body, std::size_t /*stack*/) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

struct JoinedThread::Handle {
  std::thread thread;
};

JoinedThread::JoinedThread(std::function<void()> body, std::size_t /*stack*/)
    : handle_(std::make_unique<Handle>()) {
  handle_->thread = std::thread(std::move(body));
}

JoinedThread::~JoinedThread() { handle_->thread.join(); }

}  // namespace station
