// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "protocol/read_tracks.h"

#include "protocol/exchange.h"

namespace tq {
namespace {

// What a byte of the data phase is. One table per selection classifies a byte with a
// single load, keeping the per-byte loop as short as the protocol allows.
enum class Kind : std::uint8_t { data, dropped, separator, end };

struct Kinds {
  Kind of[256];
};

// Framing bytes are dropped; the track separator is dropped too when one track was asked for.
consteval Kinds kindsFor(bool bothTracks) {
  Kinds kinds{};
  for (Kind& kind : kinds.of) {
    kind = Kind::data;
  }
  kinds.of[escape] = Kind::dropped;
  kinds.of[dataPrefix] = Kind::dropped;
  kinds.of[deviceSeparator] = bothTracks ? Kind::separator : Kind::dropped;
  kinds.of[endOfData] = Kind::end;
  return kinds;
}

constexpr Kinds bothTracksKinds = kindsFor(true);
constexpr Kinds oneTrackKinds = kindsFor(false);

const Command* selectionFor(TrackSelector track) {
  switch (track) {
    case trackTwo:
      return &cmdReadTrack2;
    case trackThree:
      return &cmdReadTrack3;
    case trackBoth:
      return &cmdReadBoth;
    default:
      return nullptr;
  }
}

// Data phase: stores the data up to "?" and returns its length, or a failure. The end of
// data needs a free place too, so a full buffer overflows on it. Plain data, nearly every
// byte, takes the shortest path.
std::int32_t receiveData(const Channel& channel, const Kinds& kinds, unsigned char* buffer,
                         std::int32_t capacity) {
  unsigned char* next = buffer;
  unsigned char* const end = buffer + capacity;
  unsigned char byte = 0;
  while (receive(channel, byte)) {
    const Kind kind = kinds.of[byte];
    if (kind == Kind::data) [[likely]] {
      if (next >= end) {
        return errOverflow;
      }
      *next++ = byte;
      continue;
    }
    if (kind == Kind::dropped) {
      continue;
    }
    if (next >= end) {
      return errOverflow;
    }
    if (kind == Kind::end) {
      return static_cast<std::int32_t>(next - buffer);
    }
    *next++ = static_cast<unsigned char>(hostSeparator);
  }
  return errNoAnswer;
}

// A "q" after both tracks still delivers the data when track 2 was read: the device then
// ends the data with the unread track's byte, which becomes a NUL.
bool acceptedFailure(TrackSelector track, unsigned char* buffer, std::int32_t count) {
  if (track != trackBoth || count < 1 || buffer[0] == unreadTrack) {
    return false;
  }
  buffer[count - 1] = 0;
  return true;
}

// Status phase after the data: the count on "p", or a failure.
std::int32_t receiveStatus(const Channel& channel, TrackSelector track, unsigned char* buffer,
                           std::int32_t count) {
  switch (awaitStatus(channel)) {
    case Status::ok:
      return count;
    case Status::silent:
      return errNoAnswer;
    case Status::fail:
      break;
  }
  if (acceptedFailure(track, buffer, count)) {
    return count;
  }
  send(channel, cmdReset);
  return errReadFailed;
}

// The transaction once its arguments are known to be good.
std::int32_t transact(const DeviceRecord& record, TrackSelector track, const Command& selection,
                      unsigned char* buffer, std::int32_t capacity) {
  const Channel channel = channelOf(record);
  if (!openChannel(channel)) {
    return errUnavailable;
  }
  send(channel, cmdReset);
  send(channel, selection);
  const Kinds& kinds = track == trackBoth ? bothTracksKinds : oneTrackKinds;
  std::int32_t outcome = receiveData(channel, kinds, buffer, capacity);
  if (outcome >= 0) {
    purgeChannel(channel);
    send(channel, cmdStatus);
    outcome = receiveStatus(channel, track, buffer, outcome);
  }
  closeChannel(channel);
  return outcome;
}

}  // namespace

ResultCode readTracks(DeviceRecord* record, TrackSelector track, unsigned char* buffer,
                      std::int32_t capacity) {
  const Command* selection = selectionFor(track);
  if (selection == nullptr || !usable(record) || buffer == nullptr) {
    return errUnavailable;
  }
  return static_cast<ResultCode>(transact(*record, track, *selection, buffer, capacity));
}

ResultCode TQ_ABI readCard(DeviceRecord* record, unsigned char* buffer, TrackSelector track) {
  return readTracks(record, track, buffer, readCapacity);
}

}  // namespace tq
