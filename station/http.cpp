// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/http.h"

namespace station {

void PeerWatch::onGone(std::function<void()> cancel) {
  std::unique_lock lock(mutex_);
  if (gone_ && cancel) {
    lock.unlock();
    cancel();
    return;
  }
  cancel_ = std::move(cancel);
}

void PeerWatch::gone() {
  // The cancel runs under the lock, so that a watch that ends waits for it rather than
  // letting it reach a later transaction.
  const std::lock_guard lock(mutex_);
  gone_ = true;
  if (cancel_) {
    cancel_();
    cancel_ = nullptr;
  }
}

CancelOnGone::CancelOnGone(std::shared_ptr<PeerWatch> watch, std::function<void()> cancel)
    : watch_(std::move(watch)) {
  if (watch_) {
    watch_->onGone(std::move(cancel));
  }
}

CancelOnGone::~CancelOnGone() {
  if (watch_) {
    watch_->onGone(nullptr);
  }
}

}  // namespace station
