// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// One check's runs of the host: each on a fresh faulty device on its own pseudo-terminal,
// with the watchdog; the conversations kept for the evidence.
#ifndef TQ4715_CONFORM_TRIAL_H
#define TQ4715_CONFORM_TRIAL_H

#include <memory>
#include <string>
#include <vector>

#include "conform/fault_device.h"
#include "conform/host_process.h"
#include "conform/setup.h"
#include "emulator/pty_device.h"

namespace conform {

// A device on its own port, and a descriptor of the port held here, for its settings.
class Port {
 public:
  // ok() false when no pseudo-terminal could be had; error() says why.
  Port(const Setup& setup, emulator::Card card, const FaultPlan& plan);
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  Port(Port&&) = delete;
  Port& operator=(Port&&) = delete;

  [[nodiscard]] bool ok() const { return pty_ != nullptr && fd_ >= 0; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const std::string& path() const { return pty_->portPath(); }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] FaultDevice& device() { return *device_; }
  std::size_t taken = 0;  // the events the trial has kept already
  Observed observed;

 private:
  std::string error_;
  int fd_ = -1;
  FaultDevice* device_ = nullptr;  // owned by pty_
  std::unique_ptr<emulator::PtyDevice> pty_;
};

class Trial {
 public:
  explicit Trial(const Setup& setup) : setup_(setup) {}
  ~Trial();  // ends what the hosts left running
  Trial(const Trial&) = delete;
  Trial& operator=(const Trial&) = delete;
  Trial(Trial&&) = delete;
  Trial& operator=(Trial&&) = delete;
  [[nodiscard]] const Setup& setup() const { return setup_; }

  // A fresh port whose device holds the setup's card.
  std::unique_ptr<Port> port(const FaultPlan& plan = {});
  std::unique_ptr<Port> port(emulator::Card card, const FaultPlan& plan);
  // The host's read or write on the port, run to its end.
  HostResult read(Port& port, int track);
  HostResult write(Port& port, int track, const std::string& text);
  // The host's read, started and left running; with other, the --other-read host's, or the
  // same host's when there is none.
  std::unique_ptr<HostProcess> startRead(Port& port, int track, bool other = false);
  std::unique_ptr<HostProcess> startWrite(Port& port, int track, const std::string& text);
  HostResult finish(Port& port, HostProcess& host);
  // The same with a bound of its own, from the host's start, that is not the watchdog.
  HostResult finish(Port& port, HostProcess& host, std::chrono::milliseconds watchdog);

  // Whether the output of a successful read holds the track's text as a word of its own
  // (always true without the output check).
  [[nodiscard]] bool gave(const HostResult& result, int track) const;
  // "exit 1: LAST LINE OF STDERR", quoted as host_text.h says; "the watchdog ended it" for
  // the watchdog, and the bound's words for a host that printed too much.
  [[nodiscard]] std::string said(const HostResult& result) const;

  [[nodiscard]] const std::vector<Event>& conversation() const { return conversation_; }
  // The processes the hosts left running in another session or group, by name: "" for none.
  [[nodiscard]] std::string leftBehind() const;
  // "the host printed more than 1 MB on its standard output, and was ended" when a run of
  // the host did: "" for none.
  [[nodiscard]] const std::string& printedTooMuch() const { return tooMuch_; }

 private:
  std::unique_ptr<HostProcess> start(Port& port, const std::string& command);

  const Setup& setup_;
  std::vector<Event> conversation_;
  std::vector<Leftover> leftovers_;
  std::string tooMuch_;
};

}  // namespace conform

#endif  // TQ4715_CONFORM_TRIAL_H
