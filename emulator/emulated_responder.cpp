// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/emulated_responder.h"

#include <algorithm>

namespace emulator {
namespace {

// A paced reply waits while the host leaves this many of its bytes unread, as a receiver's
// buffer would fill: once a host stops reading, little of a reply is left lying in its way.
constexpr std::size_t unreadHeld = 16;
constexpr std::chrono::milliseconds heldRecheck{10};

// Ten bit times a byte: start bit, eight data bits, stop bit.
std::chrono::nanoseconds byteTimeAt(int baud) {
  return baud > 0 ? std::chrono::nanoseconds(10'000'000'000LL / baud) : std::chrono::nanoseconds(0);
}

}  // namespace

EmulatedResponder::EmulatedResponder(Card card, Behaviour behaviour, int paceBaud)
    : device_(std::move(card), std::move(behaviour)), byteTime_(byteTimeAt(paceBaud)) {}

Wait EmulatedResponder::serve(std::string_view bytes, Clock::time_point now, Line& line) {
  if (line.takeDiscarded()) {
    dropReply();
  }
  if (line.takeOutputDiscarded()) {
    inbound_.erase(std::min(inNext_, inbound_.size()));  // paced: what is still on the wire
  }
  return byteTime_.count() > 0 ? servePaced(bytes, now, line) : serveAtOnce(bytes, now, line);
}

// The device takes the host's bytes; a command that ended a reply also ends what of it the
// host has not read, and a read or a write waits for its swipe from when it came.
void EmulatedResponder::deliver(std::string_view bytes, Clock::time_point when, Line& line) {
  device_.receive(bytes);
  if (device_.takeReplyEnded()) {
    line.discardUnread();
  }
  if (device_.takeSwipe()) {
    swiped_ = when + device_.swipeDelay();
  }
}

Wait EmulatedResponder::serveAtOnce(std::string_view bytes, Clock::time_point now, Line& line) {
  deliver(bytes, now, line);
  if (now < swiped_ && !device_.output().empty()) {
    return Wait{true, false, swiped_};
  }
  device_.sent(line.send(device_.output()));
  return Wait{true, !device_.output().empty(), std::nullopt};
}

// Both directions in the order of their bytes' times: a host's command that reaches the
// device while a reply is going out ends it there.
Wait EmulatedResponder::servePaced(std::string_view bytes, Clock::time_point now, Line& line) {
  if (!bytes.empty() && inNext_ >= inbound_.size()) {
    inbound_.clear();
    inNext_ = 0;
    inDue_ = std::max(inDue_, now + byteTime_);  // the wire may still carry the last one
  }
  inbound_ += bytes;
  for (;;) {
    const bool inPending = inNext_ < inbound_.size();
    if (inPending && inDue_ <= now && (!outDue_ || inDue_ <= *outDue_)) {
      arrive(inDue_, line);
    } else if (outDue_ && *outDue_ <= now) {
      if (!depart(now, line)) {
        return Wait{!inPending, true, inPending ? std::optional(inDue_) : std::nullopt};
      }
    } else {
      break;
    }
  }
  Wait wait{inNext_ >= inbound_.size(), false, outDue_};
  if (!wait.input && (!wait.until || inDue_ < *wait.until)) {
    wait.until = inDue_;
  }
  return wait;
}

// The host threw away what it had of the reply.
void EmulatedResponder::dropReply() {
  device_.dropOutput();
  outDue_.reset();
}

// The host's next byte reaches the device; an answer starts on the wire a byte time later.
void EmulatedResponder::arrive(Clock::time_point when, Line& line) {
  deliver(std::string_view(inbound_).substr(inNext_++, 1), when, line);
  inDue_ += byteTime_;
  if (device_.output().empty()) {
    outDue_.reset();
  } else if (!outDue_) {
    outDue_ = std::max(when + byteTime_, swiped_);
  }
}

// The device's next byte is due on the wire. It waits while the host leaves bytes unread,
// and goes with the rest of the reply once the host has discarded its input (as it does on
// opening the port for its next transaction), so that no byte of the reply lands after that
// flush. False when the host's side has no room.
bool EmulatedResponder::depart(Clock::time_point now, Line& line) {
  if (line.unread() >= unreadHeld) {
    stalled_ = true;
    outDue_ = now + std::max<std::chrono::nanoseconds>(byteTime_, heldRecheck);
    return true;
  }
  if (line.takeDiscarded()) {
    dropReply();
    return true;
  }
  if (line.send(device_.output().substr(0, 1)) == 0) {
    stalled_ = true;
    return false;
  }
  device_.sent(1);
  // After a stall the wire goes on from now rather than catching up in a burst.
  const Clock::time_point from = stalled_ ? now : outDue_.value_or(now);
  stalled_ = false;
  outDue_ = device_.output().empty() ? std::nullopt : std::optional(from + byteTime_);
  return true;
}

}  // namespace emulator
