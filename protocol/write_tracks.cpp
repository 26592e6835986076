#include "protocol/write_tracks.h"

#include <cstring>

#include "protocol/exchange.h"

namespace tq {
namespace {

const Command* prefixFor(TrackSelector track) {
  switch (track) {
    case trackTwo:
    case trackBoth:
      return &cmdWriteTrack2;
    case trackThree:
      return &cmdWriteTrack3;
    default:
      return nullptr;
  }
}

// The data in one write, with the host's separator (if any) sent as the device's. The
// string is changed only for the duration of that write.
void sendData(const DeviceRecord& record, char* data, std::int32_t length, char* separator) {
  if (separator != nullptr) {
    *separator = static_cast<char>(deviceSeparator);
  }
  sendBytes(record, data, length);
  if (separator != nullptr) {
    *separator = hostSeparator;
  }
}

ResultCode receiveStatus(const DeviceRecord& record) {
  switch (awaitStatus(record)) {
    case Status::ok:
      return 0;
    case Status::silent:
      return errNoAnswer;
    case Status::fail:
      break;
  }
  send(record, cmdReset);
  return errWriteFailed;
}

}  // namespace

ResultCode writeTracks(DeviceRecord* record, TrackSelector track, char* data, std::int32_t length) {
  const Command* prefix = prefixFor(track);
  if (prefix == nullptr || !usable(record) || data == nullptr) {
    return errUnavailable;
  }
  char* separator = nullptr;
  if (track == trackBoth) {
    separator =
        static_cast<char*>(std::memchr(data, hostSeparator, static_cast<std::size_t>(length)));
    if (separator == nullptr) {
      return errNoSeparator;
    }
  }
  if (!openChannel(*record)) {
    return errUnavailable;
  }
  send(*record, cmdReset);
  send(*record, *prefix);
  sendData(*record, data, length, separator);
  send(*record, cmdWriteEnd);
  send(*record, cmdStatus);
  const ResultCode outcome = receiveStatus(*record);
  closeChannel(*record);
  return outcome;
}

ResultCode TQ_ABI writeCard(DeviceRecord* record, char* data, TrackSelector track) {
  if (data == nullptr) {
    return errUnavailable;
  }
  return writeTracks(record, track, data, static_cast<std::int32_t>(std::strlen(data)));
}

}  // namespace tq
