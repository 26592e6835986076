#include "protocol/read_tracks.h"

#include "protocol/exchange.h"

namespace tq {
namespace {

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

// Framing bytes, and the track separator when only one track was asked for.
bool dropped(unsigned char byte, TrackSelector track) {
  return byte == escape || byte == dataPrefix || (byte == deviceSeparator && track != trackBoth);
}

// Data phase: stores the data up to "?" and returns its length, or a failure. The end of
// data needs a free place too, so a full buffer overflows on it.
std::int32_t receiveData(const DeviceRecord& record, TrackSelector track, unsigned char* buffer,
                         std::int32_t capacity) {
  std::int32_t count = 0;
  for (;;) {
    unsigned char byte = 0;
    if (!receive(record, byte)) {
      return errNoAnswer;
    }
    if (dropped(byte, track)) {
      continue;
    }
    if (count >= capacity) {
      return errOverflow;
    }
    if (byte == endOfData) {
      return count;
    }
    buffer[count++] = byte == deviceSeparator ? static_cast<unsigned char>(hostSeparator) : byte;
  }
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
std::int32_t receiveStatus(const DeviceRecord& record, TrackSelector track, unsigned char* buffer,
                           std::int32_t count) {
  switch (awaitStatus(record)) {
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
  send(record, cmdReset);
  return errReadFailed;
}

}  // namespace

ResultCode readTracks(DeviceRecord* record, TrackSelector track, unsigned char* buffer,
                      std::int32_t capacity) {
  const Command* selection = selectionFor(track);
  if (selection == nullptr || !usable(record) || buffer == nullptr) {
    return errUnavailable;
  }
  if (!openChannel(*record)) {
    return errUnavailable;
  }
  send(*record, cmdReset);
  send(*record, *selection);
  std::int32_t outcome = receiveData(*record, track, buffer, capacity);
  if (outcome >= 0) {
    purgeChannel(*record);
    send(*record, cmdStatus);
    outcome = receiveStatus(*record, track, buffer, outcome);
  }
  closeChannel(*record);
  return static_cast<ResultCode>(outcome);
}

ResultCode TQ_ABI readCard(DeviceRecord* record, unsigned char* buffer, TrackSelector track) {
  return readTracks(record, track, buffer, readCapacity);
}

}  // namespace tq
