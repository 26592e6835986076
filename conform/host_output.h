// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What a host prints, read from its pipes as it prints, so that it never waits on a full
// pipe and nothing of it reaches a file: all of it up to the bound, else a head and a tail of
// it with the rest counted and dropped. A host that prints more than the bound on either
// output is ended, and its row fails.
#ifndef TQ4715_CONFORM_HOST_OUTPUT_H
#define TQ4715_CONFORM_HOST_OUTPUT_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace conform {

// The most a host may print on each of its outputs, and the words for it.
inline constexpr std::size_t mostPrinted = 1'000'000;
inline constexpr const char* mostPrintedWords = "1 MB";

// One output: whole up to mostPrinted bytes, else its first and last mostPrinted / 2.
class KeptOutput {
 public:
  void add(std::string_view bytes);
  [[nodiscard]] std::size_t total() const { return total_; }
  [[nodiscard]] bool tooMuch() const { return total_ > mostPrinted; }
  // The head and the tail, one after the other.
  [[nodiscard]] std::string text() const;

 private:
  std::string head_;
  std::string tail_;  // may hold up to twice its share, for fewer moves
  std::size_t total_ = 0;
};

// Both outputs of a host, read in a thread of their own.
class HostOutput {
 public:
  // Takes the pipes' read ends; tooMuch is called once, from the thread, when either output
  // passes the bound (nothing more is read then).
  HostOutput(int out, int err, std::function<void()> tooMuch);
  ~HostOutput();
  HostOutput(const HostOutput&) = delete;
  HostOutput& operator=(const HostOutput&) = delete;
  HostOutput(HostOutput&&) = delete;
  HostOutput& operator=(HostOutput&&) = delete;

  // Takes what waits in the pipes now and stops, without waiting for their end: a process
  // the host left behind may hold them open.
  void finish();
  [[nodiscard]] const KeptOutput& out() const { return out_; }
  [[nodiscard]] const KeptOutput& err() const { return err_; }
  // "standard output" or "standard error" when one passed the bound; "" else.
  [[nodiscard]] std::string tooMuch() const;

 private:
  void read();

  int fds_[2];
  int wake_[2] = {-1, -1};  // written by finish(): the thread stops
  bool finished_ = false;
  KeptOutput out_;
  KeptOutput err_;
  std::function<void()> onTooMuch_;
  std::thread thread_;
};

}  // namespace conform

#endif  // TQ4715_CONFORM_HOST_OUTPUT_H
