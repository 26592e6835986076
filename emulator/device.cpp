// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/device.h"

#include <cmath>

#include "capture/redaction.h"
#include "card/quoted.h"
#include "card/track_format.h"
#include "cli/counted.h"

namespace emulator {
namespace {

using card::quoted;
using card::trackCapacity;
using card::trackCharacters;
using card::tracksMisfit;

// The device's own vocabulary.
constexpr unsigned char esc = 0x1B;
constexpr char readPrefix[] = "\x1bs";
constexpr char trackBreak = 'A';
constexpr char dataEnd = '?';
constexpr char unreadable = 0x7F;
constexpr char writeEndFirst = 0x1D;      // GS, then ESC "\": the end of a write's data
constexpr unsigned char writeEnd = '\\';  // the end-of-data command, after GS ESC

const char* readName(bool track2, bool track3) {
  if (track2 && track3) {
    return "read tracks 2 and 3";
  }
  return track2 ? "read track 2" : "read track 3";
}

std::string cardMisfit(const Card& card, bool lenient) {
  return tracksMisfit(card.track2, card.track3, lenient);
}

}  // namespace

Card cardFromText(std::string_view text) {
  const std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) {
    return Card{std::string(text), {}};
  }
  return Card{std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
}

Behaviour behaviourOf(const DeviceOptions& options) {
  Behaviour behaviour;
  behaviour.cardInserted = !options.noCard;
  behaviour.unreadableTrack = options.unreadableTrack;
  behaviour.statusNoise = options.statusNoise;
  behaviour.failWrites = options.failWrites;
  behaviour.lenient = options.lenient;
  behaviour.swipeDelay = std::chrono::milliseconds(std::llround(options.swipeDelaySeconds * 1000));
  behaviour.weakWrites = options.weakWrites;
  behaviour.seed = options.seed ? *options.seed : std::random_device{}();
  return behaviour;
}

std::string cardRefusal(const DeviceOptions& options) {
  const Card card = cardFromText(options.card);
  const std::string misfit = cardMisfit(card, options.lenient);
  if (misfit.empty()) {
    return "";
  }
  const bool lenientTakesIt = !options.lenient && cardMisfit(card, true).empty();
  return "--card: " + misfit + (lenientTakesIt ? " (--lenient takes it)" : "");
}

Device::Device(Card card, Behaviour behaviour)
    : card_(std::move(card)),
      behaviour_(std::move(behaviour)),
      writeLimit_(trackCapacity(2, behaviour_.lenient) + 1 + trackCapacity(3, behaviour_.lenient) +
                  1),
      draws_(behaviour_.seed) {}

void Device::receive(std::string_view bytes) {
  for (const char c : bytes) {
    take(static_cast<unsigned char>(c));
  }
}

bool Device::takeReplyEnded() {
  const bool ended = replyEnded_;
  replyEnded_ = false;
  return ended;
}

bool Device::takeSwipe() {
  const bool swipe = swipe_;
  swipe_ = false;
  return swipe;
}

void Device::take(unsigned char byte) {
  switch (state_) {
    case State::idle:
      if (byte == esc) {
        beginCommand();
        state_ = State::command;
      }
      return;
    case State::command:
      command(byte);
      return;
    case State::readTrack3:
    case State::readBoth: {
      const bool both = state_ == State::readBoth;
      state_ = State::idle;
      if (byte == ']') {
        sendTracks(both, true);
      } else if (byte == esc) {
        beginCommand();
        state_ = State::command;
      }
      return;
    }
    case State::writing:
      if (byte == esc) {
        beginCommand();
        state_ = State::writeCommand;
      } else {
        keepData(byte);
      }
      return;
    case State::writeCommand:
      endWrite(byte);
      return;
  }
}

// An ESC: whatever comes next is a command, and the reply before it is over.
void Device::beginCommand() {
  dropOutput("a command came");
  if (replied_) {
    replyEnded_ = true;
    replied_ = false;
  }
}

void Device::dropOutput() { dropOutput("the host discarded its input"); }

void Device::dropOutput(const char* why) {
  if (!output_.empty()) {
    log("the rest of the reply (" + cli::counted(output_.size(), "byte") + ") dropped: " + why);
    output_.clear();
  }
}

// The byte after an ESC.
void Device::command(unsigned char byte) {
  state_ = State::idle;
  switch (byte) {
    case '0':
      reset();
      return;
    case ']':
      sendTracks(true, false);
      return;
    case 'T':
      state_ = State::readTrack3;
      return;
    case 'B':
      state_ = State::readBoth;
      return;
    case 't':
      written_.clear();
      writeOverflow_ = false;
      writeAborted_ = false;
      state_ = State::writing;
      return;
    case 'j':
      sendStatus();
      return;
    case esc:
      beginCommand();
      state_ = State::command;
      return;
    default:
      return;
  }
}

// A pending status is forgotten; the reply and any write were ended by its ESC already.
void Device::reset() {
  outcome_ = Outcome::ok;
  writeAborted_ = false;
  log("reset");
}

// Kept up to the most a card takes; what goes beyond fails the write and is dropped, so
// memory stays the same whatever a host sends.
void Device::keepData(unsigned char byte) {
  if (written_.size() < writeLimit_) {
    written_.push_back(static_cast<char>(byte));
  } else {
    writeOverflow_ = true;
  }
}

// The byte after an ESC amid a write's data: GS ESC "\" ends the data; a reset drops the
// write; any other command ends it unwritten, so its status is "q".
void Device::endWrite(unsigned char byte) {
  if (byte == writeEnd && (writeOverflow_ || written_.ends_with(writeEndFirst))) {
    if (!writeOverflow_) {
      written_.pop_back();
    }
    finishWrite();
    state_ = State::idle;
    return;
  }
  const std::string what = "write " + quoted(shown(written_));
  if (byte == '0') {
    log(what + ": dropped by a reset, card kept");
  } else {
    writeAborted_ = true;
    log(what + ": ended by another command before its end, card kept");
  }
  written_.clear();
  command(byte);
}

void Device::sendTracks(bool track2, bool track3) {
  if (!behaviour_.cardInserted) {
    log(std::string(readName(track2, track3)) + ": no card, nothing sent");
    return;
  }
  outcome_ = Outcome::ok;
  swipe_ = true;
  const auto trackData = [&](int track, const std::string& data) {
    if (readsAsUnreadable(track)) {
      outcome_ = Outcome::fail;
      return std::string(1, unreadable);
    }
    return data;
  };
  std::string answer = readPrefix;
  if (track2) {
    answer += trackData(2, card_.track2);
  }
  if (track2 && track3) {
    answer += trackBreak;
  }
  if (track3) {
    answer += trackData(3, card_.track3);
  }
  answer += dataEnd;
  reply(answer);
  log(std::string(readName(track2, track3)) + ": sent " + quoted(shown(answer)));
}

// "ESC t A" announces track 3 alone; otherwise the data is track 2, or, with an "A" in it,
// track 2 and track 3 on either side of the first one. A track that a card cannot hold
// fails the whole write.
void Device::finishWrite() {
  const std::string what = writeOverflow_
                               ? "write of more than " + std::to_string(writeLimit_) + " bytes: "
                               : "write " + quoted(shown(written_)) + ": ";
  swipe_ = behaviour_.cardInserted;
  if (behaviour_.failWrites || !behaviour_.cardInserted) {
    outcome_ = Outcome::fail;
    log(what + (behaviour_.cardInserted ? "failed, card kept" : "no card, nothing written"));
    return;
  }
  const bool trackThreeAlone = written_.starts_with(trackBreak);
  const std::size_t split = trackThreeAlone ? 0 : written_.find(trackBreak);
  const bool writesTwo = !trackThreeAlone;
  const bool writesThree = split != std::string::npos;
  Card next = card_;
  if (writesTwo) {
    next.track2 = written_.substr(0, split);
  }
  if (writesThree) {
    next.track3 = written_.substr(split + 1);
  }
  // In the log's words, on the data as the log shows it: masking keeps every misfit.
  const std::string shownTwo = shown(next.track2);
  const std::string shownThree = shown(next.track3);
  const std::string misfit =
      writeOverflow_
          ? "more than both tracks of a card hold"
          : tracksMisfit(writesTwo ? std::optional<std::string_view>(shownTwo) : std::nullopt,
                         writesThree ? std::optional<std::string_view>(shownThree) : std::nullopt,
                         behaviour_.lenient);
  if (!misfit.empty()) {
    outcome_ = Outcome::fail;
    log(what + "refused, " + misfit + "; card kept");
    return;
  }
  outcome_ = Outcome::ok;
  card_ = std::move(next);
  // What a write stores replaces any damage the track had; it may be damaged anew.
  damaged_[0] = damaged_[0] && !writesTwo;
  damaged_[1] = damaged_[1] && !writesThree;
  const std::string weak = drawWeakWrite() ? weaken(writesTwo, writesThree) : "";
  log(what + weak + "card now " + quoted(shown(card_.track2 + '|' + card_.track3)));
}

// One draw of a 32-bit word per write, compared with the rate: the same on every platform.
bool Device::drawWeakWrite() {
  if (behaviour_.weakWrites <= 0) {
    return false;
  }
  constexpr double words = 4294967296.0;
  return static_cast<double>(draws_()) < behaviour_.weakWrites * words;
}

// Damages one track the write stored: one character changed to another of the set, or (and
// always for an empty track) the track left unreadable. Says what, for the log, never the data.
std::string Device::weaken(bool wroteTwo, bool wroteThree) {
  const int track = wroteTwo && wroteThree ? (draws_() % 2 == 0 ? 2 : 3) : (wroteTwo ? 2 : 3);
  std::string& data = track == 2 ? card_.track2 : card_.track3;
  const std::string name = "track " + std::to_string(track);
  if (data.empty() || draws_() % 2 == 0) {
    damaged_[static_cast<std::size_t>(track - 2)] = true;
    return "answered \"p\" but took it weakly: " + name + " is unreadable; ";
  }
  const std::size_t place = draws_() % data.size();
  const std::size_t was = trackCharacters.find(data[place]);
  const std::size_t other =
      (was == std::string_view::npos ? 0 : was + 1 + draws_() % 14) % trackCharacters.size();
  data[place] = trackCharacters[other];
  return "answered \"p\" but took it weakly: " + name + " has place " + std::to_string(place + 1) +
         " changed; ";
}

bool Device::readsAsUnreadable(int track) const {
  return behaviour_.unreadableTrack == track || damaged_[static_cast<std::size_t>(track - 2)];
}

void Device::sendStatus() {
  if (!behaviour_.cardInserted) {
    log("status: no card, nothing sent");
    return;
  }
  const bool ok = outcome_ == Outcome::ok && !writeAborted_;
  const std::string status = behaviour_.statusNoise + (ok ? 'p' : 'q');
  reply(status);
  log("status: sent " + quoted(status));
}

void Device::reply(const std::string& bytes) {
  output_ += bytes;
  replied_ = true;
}

// The card data as the log shows it: the device's own answer to a read, or what a write
// stored, masked when asked to.
std::string Device::shown(std::string_view data) const {
  return redact_ ? capture::masked(data) : std::string(data);
}

void Device::log(const std::string& line) const {
  if (log_) {
    log_(line);
  }
}

}  // namespace emulator
