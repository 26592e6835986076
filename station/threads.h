// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The server's threads. Hundreds of connections may each hold one, and a 32-bit process has
// no room for hundreds of the default 8 MiB stacks, so on POSIX each gets a small one
// (station/limits.h); on Windows a thread takes the program's own reserve.
#ifndef TQ4715_STATION_THREADS_H
#define TQ4715_STATION_THREADS_H

#include <cstddef>
#include <functional>
#include <memory>

namespace station {

// Starts body on a detached thread with `stack` bytes of stack. False when no thread can be
// had (memory, a limit); body is then dropped, never run.
bool startThread(std::function<void()> body, std::size_t stack);

// A thread with `stack` bytes of stack, joined when this goes. The constructor throws
// std::system_error when no thread can be had.
class JoinedThread {
 public:
  JoinedThread(std::function<void()> body, std::size_t stack);
  ~JoinedThread();
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;
  JoinedThread(JoinedThread&&) = delete;
  JoinedThread& operator=(JoinedThread&&) = delete;

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace station

#endif  // TQ4715_STATION_THREADS_H
