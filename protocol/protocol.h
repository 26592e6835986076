// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The words of the conversation with the card reader/writer and with the host: selectors,
// command bytes, answer bytes, separators, result codes and the fixed module values.
#ifndef TQ4715_PROTOCOL_H
#define TQ4715_PROTOCOL_H

#include <cstddef>
#include <cstdint>

namespace tq {

using TrackSelector = std::int16_t;
using ResultCode = std::int16_t;

inline constexpr TrackSelector trackTwo = 2;
inline constexpr TrackSelector trackThree = 3;
inline constexpr TrackSelector trackBoth = 23;

inline constexpr ResultCode errUnavailable = -1;
inline constexpr ResultCode errNoAnswer = -2;
inline constexpr ResultCode errOverflow = -3;
inline constexpr ResultCode errReadFailed = -4;
inline constexpr ResultCode errNoSeparator = -5;
inline constexpr ResultCode errWriteFailed = -6;

// The device kind that getName reports; one copy for the whole module.
inline constexpr char deviceKind[] = "msf";

// Passed unchanged as the timeout of every read; the unit is the host's.
inline constexpr std::int32_t readTimeout = 10;
// Bytes of the host's buffer that readCard may use.
inline constexpr std::int32_t readCapacity = 200;

// A command: a fixed byte sequence, always sent by its length, never followed by a NUL.
struct Command {
  const char* bytes;
  std::int32_t length;
};

template <std::size_t N>
consteval Command command(const char (&text)[N]) {
  return Command{text, static_cast<std::int32_t>(N - 1)};
}

// clang-format off
inline constexpr Command cmdReset = command("\x1b" "0");
inline constexpr Command cmdReadTrack2 = command("\x1b" "]");
inline constexpr Command cmdReadTrack3 = command("\x1b" "T]");
inline constexpr Command cmdReadBoth = command("\x1b" "B]");
inline constexpr Command cmdWriteTrack2 = command("\x1b" "t");
inline constexpr Command cmdWriteTrack3 = command("\x1b" "tA");
inline constexpr Command cmdWriteEnd = command("\x1d" "\x1b" "\\");
inline constexpr Command cmdStatus = command("\x1b" "j");
// clang-format on

static_assert(cmdReset.length == 2 && cmdReadTrack2.length == 2 && cmdReadTrack3.length == 3);
static_assert(cmdReadBoth.length == 3 && cmdWriteTrack2.length == 2);
static_assert(cmdWriteTrack3.length == 3 && cmdWriteEnd.length == 3 && cmdStatus.length == 2);

// Bytes of the device's replies. ESC and "s" are dropped wherever they come in the data.
inline constexpr unsigned char escape = 0x1B;
inline constexpr unsigned char dataPrefix = 's';
inline constexpr unsigned char deviceSeparator = 'A';
inline constexpr unsigned char endOfData = '?';
inline constexpr unsigned char ansOk = 'p';
inline constexpr unsigned char ansFail = 'q';
// Track data of a track the device could not read.
inline constexpr unsigned char unreadTrack = 0x7F;

// How two tracks are joined on the host's side.
inline constexpr char hostSeparator = '|';

}  // namespace tq

#endif  // TQ4715_PROTOCOL_H
