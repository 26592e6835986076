// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <pthread.h>

#include <memory>
#include <system_error>
#include <utility>

#include "station/threads.h"

namespace station {
namespace {

// Creates a thread that runs body and owns it once it runs; a thread that never ran gives it
// back. 0 or the error number of pthread_create.
int create(std::function<void()> body, std::size_t stack, bool detached, pthread_t& thread) {
  pthread_attr_t attributes;
  if (const int failure = pthread_attr_init(&attributes); failure != 0) {
    return failure;
  }
  pthread_attr_setstacksize(&attributes, stack);
  if (detached) {
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  }
  std::function<void()>* given = std::make_unique<std::function<void()>>(std::move(body)).release();
  const int failure = pthread_create(
      &thread, &attributes,
      [](void* owned) -> void* {
        const std::unique_ptr<std::function<void()>> run(
            static_cast<std::function<void()>*>(owned));
        (*run)();
        return nullptr;
      },
      given);
  pthread_attr_destroy(&attributes);
  if (failure != 0) {
    const std::unique_ptr<std::function<void()>> unused(given);
  }
  return failure;
}

}  // namespace

bool startThread(std::function<void()> body, std::size_t stack) {
  pthread_t thread{};
  return create(std::move(body), stack, true, thread) == 0;
}

struct JoinedThread::Handle {
  pthread_t thread{};
};

JoinedThread::JoinedThread(std::function<void()> body, std::size_t stack)
    : handle_(std::make_unique<Handle>()) {
  if (const int failure = create(std::move(body), stack, false, handle_->thread); failure != 0) {
    throw std::system_error(failure, std::generic_category(), "cannot start a thread");
  }
}

JoinedThread::~JoinedThread() { pthread_join(handle_->thread, nullptr); }

}  // namespace station
