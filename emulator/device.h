// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// An emulated magnetic-stripe reader/writer, seen from the device's side: it takes the bytes
// a host sends and answers as the device would. It knows the byte protocol on its own and
// shares nothing with the plug-in, so a wrong byte on either side shows as a failed
// conversation.
#ifndef TQ4715_EMULATOR_DEVICE_H
#define TQ4715_EMULATOR_DEVICE_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace emulator {

struct Card {
  std::string track2;
  std::string track3;
};

// How the device behaves; the defaults are a card that reads and writes.
struct Behaviour {
  bool cardInserted = true;  // false: reads and status requests go unanswered
  int unreadableTrack = 0;   // 2 or 3: that track reads as 0x7F and the status is "q"
  std::string statusNoise;   // bytes sent before every status answer
  bool failWrites = false;   // writes answer "q" and leave the card as it was
};

// A card from the host's notation: "track2|track3", or "track2" alone.
Card cardFromText(std::string_view text);

// The emulated device as the command line sets it up (msf-emulator, msf-host --emulate).
struct DeviceOptions {
  std::string card;  // the host's notation, as for cardFromText
  bool noCard = false;
  int unreadableTrack = 0;
  std::string statusNoise;
  bool failWrites = false;
  bool pace = false;  // run at the line rate, 10 bit times a byte
};

Behaviour behaviourOf(const DeviceOptions& options);

// What --card and --status-noise take, for the refusal of an empty value in either program.
inline constexpr const char* cardWanted = "TRACK2|TRACK3 or TRACK2 (\"|\" for a blank card)";
inline constexpr const char* noiseWanted = "the bytes to send, or leave the option out for none";

class Device {
 public:
  Device(Card card, Behaviour behaviour)
      : card_(std::move(card)), behaviour_(std::move(behaviour)) {}

  // Takes bytes from the host and returns what the device sends back.
  std::string receive(std::string_view bytes);

  [[nodiscard]] const Card& card() const { return card_; }

  // Called with one line for each command the device carries out: the command, the data
  // and what the device answered, e.g. `read track 2: sent "\x1bs1234?"`; with redact the
  // card data in it is masked (capture/redaction.h): `sent "\x1bs0000?"`.
  using Log = std::function<void(const std::string& line)>;
  void setLog(Log log, bool redact = false) {
    log_ = std::move(log);
    redact_ = redact;
  }

 private:
  enum class State : std::uint8_t { idle, command, readTrack3, readBoth, writing };
  enum class Outcome : std::uint8_t { ok, fail };

  void take(unsigned char byte, std::string& reply);
  void command(unsigned char byte, std::string& reply);
  void sendTracks(bool track2, bool track3, std::string& reply);
  void finishWrite();
  void sendStatus(std::string& reply) const;
  void log(const std::string& line) const;
  [[nodiscard]] std::string shown(std::string_view data) const;

  Card card_;
  Behaviour behaviour_;
  State state_ = State::idle;
  Outcome outcome_ = Outcome::ok;
  std::string written_;
  Log log_;
  bool redact_ = false;
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_DEVICE_H
