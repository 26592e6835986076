// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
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
void sendData(const Channel& channel, char* data, std::int32_t length, char* separator) {
  if (separator != nullptr) {
    *separator = static_cast<char>(deviceSeparator);
  }
  sendBytes(channel, data, length);
  if (separator != nullptr) {
    *separator = hostSeparator;
  }
}

ResultCode receiveStatus(const Channel& channel) {
  switch (awaitStatus(channel)) {
    case Status::ok:
      return 0;
    case Status::silent:
      return errNoAnswer;
    case Status::fail:
      break;
  }
  send(channel, cmdReset);
  return errWriteFailed;
}

// The transaction once its arguments are known to be good.
ResultCode transact(const DeviceRecord& record, const Command& prefix, char* data,
                    std::int32_t length, char* separator) {
  const Channel channel = channelOf(record);
  if (!openChannel(channel)) {
    return errUnavailable;
  }
  send(channel, cmdReset);
  send(channel, prefix);
  sendData(channel, data, length, separator);
  send(channel, cmdWriteEnd);
  send(channel, cmdStatus);
  const ResultCode outcome = receiveStatus(channel);
  closeChannel(channel);
  return outcome;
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
  return transact(*record, *prefix, data, length, separator);
}

ResultCode TQ_ABI writeCard(DeviceRecord* record, char* data, TrackSelector track) {
  if (data == nullptr) {
    return errUnavailable;
  }
  return writeTracks(record, track, data, static_cast<std::int32_t>(std::strlen(data)));
}

}  // namespace tq
