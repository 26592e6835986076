// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/device.h"

#include <cstdio>

#include "capture/redaction.h"

namespace emulator {
namespace {

// The device's own vocabulary.
constexpr unsigned char esc = 0x1B;
constexpr char readPrefix[] = "\x1bs";
constexpr char trackBreak = 'A';
constexpr char dataEnd = '?';
constexpr char unreadable = 0x7F;
constexpr std::string_view writeEnd = "\x1d\x1b\\";

// Bytes in quotes for the log: printable ASCII as it is, everything else (and the quote
// and backslash themselves) as an escape, so the line shows exactly what went by.
std::string quoted(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    }
  }
  return text + '"';
}

const char* readName(bool track2, bool track3) {
  if (track2 && track3) {
    return "read tracks 2 and 3";
  }
  return track2 ? "read track 2" : "read track 3";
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
  return behaviour;
}

std::string Device::receive(std::string_view bytes) {
  std::string reply;
  for (const char c : bytes) {
    take(static_cast<unsigned char>(c), reply);
  }
  return reply;
}

void Device::take(unsigned char byte, std::string& reply) {
  switch (state_) {
    case State::idle:
      if (byte == esc) {
        state_ = State::command;
      }
      return;
    case State::command:
      command(byte, reply);
      return;
    case State::readTrack3:
    case State::readBoth:
      if (byte == ']') {
        sendTracks(state_ == State::readBoth, true, reply);
      }
      state_ = byte == esc ? State::command : State::idle;
      return;
    case State::writing:
      written_.push_back(static_cast<char>(byte));
      if (written_.ends_with(writeEnd)) {
        written_.resize(written_.size() - writeEnd.size());
        finishWrite();
        state_ = State::idle;
      }
      return;
  }
}

// The byte after an ESC.
void Device::command(unsigned char byte, std::string& reply) {
  state_ = State::idle;
  switch (byte) {
    case '0':
      outcome_ = Outcome::ok;
      log("reset");
      return;
    case ']':
      sendTracks(true, false, reply);
      return;
    case 'T':
      state_ = State::readTrack3;
      return;
    case 'B':
      state_ = State::readBoth;
      return;
    case 't':
      written_.clear();
      state_ = State::writing;
      return;
    case 'j':
      sendStatus(reply);
      return;
    case esc:
      state_ = State::command;
      return;
    default:
      return;
  }
}

void Device::sendTracks(bool track2, bool track3, std::string& reply) {
  if (!behaviour_.cardInserted) {
    log(std::string(readName(track2, track3)) + ": no card, nothing sent");
    return;
  }
  const std::size_t from = reply.size();
  outcome_ = Outcome::ok;
  const auto trackData = [&](int track, const std::string& data) {
    if (behaviour_.unreadableTrack == track) {
      outcome_ = Outcome::fail;
      return std::string(1, unreadable);
    }
    return data;
  };
  reply += readPrefix;
  if (track2) {
    reply += trackData(2, card_.track2);
  }
  if (track2 && track3) {
    reply += trackBreak;
  }
  if (track3) {
    reply += trackData(3, card_.track3);
  }
  reply += dataEnd;
  log(std::string(readName(track2, track3)) + ": sent " + quoted(shown(reply.substr(from))));
}

// "ESC t A" announces track 3 alone; otherwise the data is track 2, or, with an "A" in it,
// track 2 and track 3 on either side of the first one.
void Device::finishWrite() {
  const std::string what = "write " + quoted(shown(written_)) + ": ";
  if (behaviour_.failWrites || !behaviour_.cardInserted) {
    outcome_ = Outcome::fail;
    log(what + (behaviour_.cardInserted ? "failed, card kept" : "no card, nothing written"));
    return;
  }
  outcome_ = Outcome::ok;
  if (written_.starts_with(trackBreak)) {
    card_.track3 = written_.substr(1);
  } else {
    const std::size_t split = written_.find(trackBreak);
    card_.track2 = written_.substr(0, split);
    if (split != std::string::npos) {
      card_.track3 = written_.substr(split + 1);
    }
  }
  log(what + "card now " + quoted(shown(card_.track2 + '|' + card_.track3)));
}

void Device::sendStatus(std::string& reply) const {
  if (!behaviour_.cardInserted) {
    log("status: no card, nothing sent");
    return;
  }
  const std::string status = behaviour_.statusNoise + (outcome_ == Outcome::ok ? 'p' : 'q');
  reply += status;
  log("status: sent " + quoted(status));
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
