// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A scripted device on a real pseudo-terminal, for testing a host's serial channel end to
// end: it waits for the bytes the host should send, answers with canned bytes, and plays a
// fault (babble, hang-up, silence, a deaf line) at a chosen point of the conversation.
#ifndef TQ4715_TESTS_SCRIPTED_PTY_H
#define TQ4715_TESTS_SCRIPTED_PTY_H

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace scripted {

enum class Fault : std::uint8_t {
  none,      // go on with the next step
  babble,    // send Script::babble over and over, every Script::babbleEvery, for good
  hangUp,    // close the device's end: the host sees the line hang up
  silence,   // take every byte, answer none
  deaf,      // take no byte at all, so the host's writes back up
  takeBack,  // babble, each time discarding it from the host's input at once, as a device
             // that drops a reply the host has not read: readable for an instant, then not
};

struct Step {
  std::string expect;         // the bytes the host sends next
  std::string reply;          // sent back once they have come
  Fault fault = Fault::none;  // played after the reply; a fault ends the script
};

struct Script {
  // Bytes already waiting in the host's input when it opens the port. The terminal is made
  // raw first, so that they neither echo nor wait for a line's end.
  std::string stale;
  std::vector<Step> steps;
  std::string babble = "s";
  std::chrono::milliseconds babbleEvery{0};  // 0: as fast as the host takes them
};

class ScriptedPty {
 public:
  // ok() tells whether a pseudo-terminal could be had; error() says why not.
  explicit ScriptedPty(Script script);
  ~ScriptedPty();
  ScriptedPty(const ScriptedPty&) = delete;
  ScriptedPty& operator=(const ScriptedPty&) = delete;
  ScriptedPty(ScriptedPty&&) = delete;
  ScriptedPty& operator=(ScriptedPty&&) = delete;

  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  // The terminal a host opens as its serial port.
  [[nodiscard]] const std::string& path() const { return path_; }
  // The terminal's settings as any program that opens it finds them.
  [[nodiscard]] termios settings() const;

  // Every byte the host sent so far.
  [[nodiscard]] std::string received() const;
  // Waits until the host has sent `bytes` (anywhere in what it sent); false if not within.
  bool awaitReceived(std::string_view bytes, std::chrono::milliseconds within) const;
  // What the host sent where the script expected something else; "" while it kept to it.
  [[nodiscard]] std::string mismatch() const;

 private:
  void serve();
  void take(std::string_view bytes);
  void sendReply(const std::string& bytes);
  void babbleOnce();
  [[nodiscard]] int pollTimeoutMs() const;

  Script script_;
  std::string error_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;  // held open, so the terminal outlives each of the host's opens
  int stop_[2] = {-1, -1};
  std::size_t step_ = 0;
  Fault fault_ = Fault::none;
  std::string pending_;  // received, not yet matched against the step's expectation
  mutable std::mutex mutex_;
  std::string received_;
  std::string mismatch_;
  std::thread thread_;
};

// Field by field, so a test can say which setting was not given back.
std::string differences(const termios& before, const termios& after);

}  // namespace scripted

#endif  // TQ4715_TESTS_SCRIPTED_PTY_H
