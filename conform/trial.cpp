// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/trial.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "conform/host_text.h"

namespace conform {
namespace {

// The longest part of a host's last line of standard error quoted, and of a process's name.
constexpr std::size_t lineShown = 240;
constexpr std::size_t commandShown = 64;

// Shared by finish and said, so that both report the bound in the same words; output names the
// stream.
std::string tooMuchWords(const std::string& output) {
  return std::string("the host printed more than ") + mostPrintedWords + " on its " + output +
         ", and was ended";
}

// A track's characters: a word of the host's output holding the text has none of them, nor
// a letter, on either side.
bool partOfWord(char c) {
  // In ASCII the range is : ; < = and >. The cast is needed because isalnum is undefined for a
  // negative char.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || (c >= ':' && c <= '>');
}

// A hit inside a longer word does not end the search. For 1234 in "91234 1234", the hit at 1
// follows a 9 and is passed over, and the one at 6 follows a space and counts.
bool holdsWord(const std::string& text, const std::string& word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && partOfWord(text[at - 1]);
    const bool after = at + word.size() < text.size() && partOfWord(text[at + word.size()]);
    if (!before && !after) {
      return true;
    }
  }
  return false;
}

// Wine's COM port of the prefix, linked to this port for the next run.
void mapCom(const std::string& com, const std::string& port) {
  const char* prefix = std::getenv("WINEPREFIX");
  if (com.empty() || prefix == nullptr) {
    return;
  }
  // COM7 becomes dosdevices/com7, as Wine names these links in lower case.
  std::string name = com;
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  const std::filesystem::path link = std::filesystem::path(prefix) / "dosdevices" / name;
  std::error_code ignored;
  std::filesystem::create_directories(link.parent_path(), ignored);
  // An existing link must go first, since create_symlink does not replace one. Errors are not
  // reported here, so a failed mapping shows only in how the host then fares.
  std::filesystem::remove(link, ignored);
  std::filesystem::create_symlink(port, link, ignored);
}

}  // namespace

Port::Port(const Setup& /*setup*/, emulator::Card card, const FaultPlan& plan) {
  auto device = std::make_unique<FaultDevice>(std::move(card), plan, observed);
  // Kept before the move, as pty_ owns the device from the next line on; the pointer is good only
  // while pty_ lives.
  device_ = device.get();
  pty_ = emulator::PtyDevice::start(std::move(device), error_);
  if (!pty_) {
    return;
  }
  // Held open for as long as the Port lives, so that the line does not hang up between hosts and
  // its settings can be read after one exits. O_CLOEXEC keeps the host from inheriting it and so
  // seeming to hold the port itself.
  fd_ = ::open(pty_->portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = "cannot open " + pty_->portPath();
    return;
  }
  device_->portFd = fd_;
}

Port::~Port() {
  // The device goes first because it uses portFd; closing that earlier would leave it a number
  // that another open could get.
  pty_.reset();
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::unique_ptr<Port> Trial::port(const FaultPlan& plan) { return port(setup_.card, plan); }

std::unique_ptr<Port> Trial::port(emulator::Card card, const FaultPlan& plan) {
  return std::make_unique<Port>(setup_, std::move(card), plan);
}

std::unique_ptr<HostProcess> Trial::start(Port& port, const std::string& command) {
  // Must come before the process starts, so that the host finds the COM port linked to this run's
  // port. The link is shared by the whole prefix: the latest start decides where it leads.
  mapCom(setup_.wineCom, port.path());
  return std::make_unique<HostProcess>(
      command, setup_.wineCom.empty() ? LeftInGroup::leftBehind : LeftInGroup::waitedFor);
}

std::unique_ptr<HostProcess> Trial::startRead(Port& port, int track, bool other) {
  const std::string& pattern =
      other && !setup_.otherReadTemplate.empty() ? setup_.otherReadTemplate : setup_.readTemplate;
  return start(port, filled(pattern, setup_, port.path(), track, ""));
}

HostResult Trial::finish(Port& port, HostProcess& host) {
  return finish(port, host, setup_.watchdog);
}

Trial::~Trial() { endAll(leftovers_); }

std::string Trial::leftBehind() const {
  std::string names;
  for (const Leftover& leftover : leftovers_) {
    names += (names.empty() ? "" : ", ") +
             ("process " + std::to_string(leftover.pid) + " (" +
              quotedHostText(leftover.command, servedData(setup_), commandShown) + ")");
  }
  return names;
}

HostResult Trial::finish(Port& port, HostProcess& host, std::chrono::milliseconds watchdog) {
  HostResult result = host.wait(watchdog);
  // Only the first such run of the trial is kept.
  if (!result.tooMuch.empty() && tooMuch_.empty()) {
    tooMuch_ = tooMuchWords(result.tooMuch);
  }
  for (const Leftover& leftover : result.leftBehind) {
    // A process left by one run can turn up again after the next, so each pid is listed once.
    const bool known = std::any_of(leftovers_.begin(), leftovers_.end(),
                                   [&](const Leftover& old) { return old.pid == leftover.pid; });
    if (!known) {
      leftovers_.push_back(leftover);
    }
  }
  // Taken only after the wait: the device needs this mutex to record while the host is still
  // talking to it.
  const std::lock_guard lock(port.observed.mutex);
  const auto& events = port.observed.events;
  conversation_.push_back({Event::Kind::open, "", microsecondsAt(host.startedAt())});
  // Two hosts may share a port, and each finish adds only the events not yet kept. If the first
  // finish finds 10 events, taken becomes 10 and the second starts with the eleventh.
  conversation_.insert(conversation_.end(),
                       events.begin() + static_cast<std::ptrdiff_t>(port.taken), events.end());
  conversation_.push_back(
      {Event::Kind::close, "", microsecondsAt(std::chrono::steady_clock::now())});
  port.taken = events.size();
  return result;
}

HostResult Trial::read(Port& port, int track) {
  auto host = startRead(port, track);
  return finish(port, *host);
}

// Needs a write template: with "" the command would be empty.
std::unique_ptr<HostProcess> Trial::startWrite(Port& port, int track, const std::string& text) {
  return start(port, filled(setup_.writeTemplate, setup_, port.path(), track, text));
}

HostResult Trial::write(Port& port, int track, const std::string& text) {
  auto host = startWrite(port, track, text);
  return finish(port, *host);
}

// Compares with the setup's card, so it suits only ports whose device holds that card. For 23 both
// tracks must be found, each as its own word, in either order and with anything but a track
// character or letter between them.
bool Trial::gave(const HostResult& result, int track) const {
  if (!result.succeeded()) {
    return false;
  }
  if (!setup_.outputCheck) {
    return true;
  }
  const bool two = track != 3 && holdsWord(result.out, setup_.card.track2);
  const bool three = track != 2 && holdsWord(result.out, setup_.card.track3);
  return track == 2 ? two : track == 3 ? three : two && three;
}

std::string Trial::said(const HostResult& result) const {
  // A host that was ended is described by the reason for it, before its exit status is looked at.
  // With nothing on standard error the result is just "exit 1".
  if (result.timedOut) {
    return "the watchdog ended it";
  }
  if (!result.tooMuch.empty()) {
    return tooMuchWords(result.tooMuch);
  }
  const std::string line = lastLine(result.err);
  return "exit " + std::to_string(result.status) +
         (line.empty() ? std::string()
                       : ": " + quotedHostText(line, servedData(setup_), lineShown));
}

}  // namespace conform
