// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// An emulated magnetic-stripe reader/writer, seen from the device's side: it takes the bytes
// a host sends and answers as the device would. It knows the byte protocol on its own and
// shares nothing with the plug-in, so a wrong byte on either side shows as a failed
// conversation.
//
// Its answers wait in an output of its own until the line takes them, so that a command
// coming meanwhile can end them as it ends them on a device: a reset (ESC "0") drops a
// write in progress, the rest of a reply and a pending status; any other command drops the
// rest of a reply first.
#ifndef TQ4715_EMULATOR_DEVICE_H
#define TQ4715_EMULATOR_DEVICE_H

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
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
  bool lenient = false;      // a write may hold any byte, up to 200 a track
  // A read's answer and a write's status wait this long after the command, as the device
  // waits for a person to swipe the card (the responder holds them; the device only says when).
  std::chrono::milliseconds swipeDelay{0};
  // The share of writes (0 to 1) that answer "p" but leave a damaged copy on the card, as a
  // card of the wrong coercivity does; drawn from `seed`, so a seed repeats a run.
  double weakWrites = 0;
  std::uint32_t seed = 0;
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
  bool lenient = false;
  bool pace = false;  // run at the line rate, 10 bit times a byte
  double swipeDelaySeconds = 0;
  double weakWrites = 0;
  std::optional<std::uint32_t> seed;  // none: a seed of its own, different each run
};

Behaviour behaviourOf(const DeviceOptions& options);

// The command-line options of DeviceOptions, which both programs take: msf-host with
// --emulate, msf-emulator without --replay.
inline constexpr std::string_view behaviourOptions[] = {
    "--card",    "--no-card", "--unreadable-track", "--status-noise", "--fail-writes",
    "--lenient", "--pace",    "--swipe-delay",      "--weak-writes",  "--seed"};

// The longest --swipe-delay, in seconds.
inline constexpr double longestSwipeDelay = 600;

// What --card and --status-noise take, for the refusal of an empty value in either program.
inline constexpr const char* cardWanted = "TRACK2|TRACK3 or TRACK2 (\"|\" for a blank card)";
inline constexpr const char* noiseWanted = "the bytes to send, or leave the option out for none";

// Why the options' card is not one a card can be, naming the track, e.g. "--card: track 2 of
// a standard card holds 37 characters of data (...); this text has 38 (--lenient takes it)";
// "" when it is.
std::string cardRefusal(const DeviceOptions& options);

class Device {
 public:
  Device(Card card, Behaviour behaviour);

  // Takes bytes from the host; what the device answers joins its output.
  void receive(std::string_view bytes);

  // The answer bytes not yet sent, and how many of them the line has taken.
  [[nodiscard]] std::string_view output() const { return output_; }
  void sent(std::size_t count) { output_.erase(0, count); }
  // The host threw away what it had of the reply: the rest is not sent either.
  void dropOutput();

  // True once after a command ended the device's last reply: bytes of it that went out but
  // that the host has not read yet belong to no answer any more.
  bool takeReplyEnded();

  // True once after a read or a write that waits for a swipe of the card: what the device
  // answers from then on waits for Behaviour::swipeDelay.
  bool takeSwipe();
  [[nodiscard]] std::chrono::milliseconds swipeDelay() const { return behaviour_.swipeDelay; }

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
  enum class State : std::uint8_t { idle, command, readTrack3, readBoth, writing, writeCommand };
  enum class Outcome : std::uint8_t { ok, fail };

  void take(unsigned char byte);
  void beginCommand();
  void dropOutput(const char* why);
  void command(unsigned char byte);
  void reset();
  void keepData(unsigned char byte);
  void endWrite(unsigned char byte);
  void sendTracks(bool track2, bool track3);
  void finishWrite();
  bool drawWeakWrite();
  std::string weaken(bool wroteTwo, bool wroteThree);
  [[nodiscard]] bool readsAsUnreadable(int track) const;
  void sendStatus();
  void reply(const std::string& bytes);
  void log(const std::string& line) const;
  [[nodiscard]] std::string shown(std::string_view data) const;

  Card card_;
  Behaviour behaviour_;
  std::size_t writeLimit_;  // the most data a write keeps: both tracks, their boundary, GS
  State state_ = State::idle;
  Outcome outcome_ = Outcome::ok;
  std::string written_;
  bool writeOverflow_ = false;  // the write's data went beyond writeLimit_
  bool writeAborted_ = false;   // a command ended a write unwritten: "q" until a reset or write
  std::string output_;
  bool replied_ = false;  // the device answered since the last command began
  bool replyEnded_ = false;
  bool swipe_ = false;
  std::mt19937 draws_;
  std::array<bool, 2> damaged_{};  // tracks 2 and 3: a weak write left them unreadable
  Log log_;
  bool redact_ = false;
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_DEVICE_H
