// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Writing track 2, track 3 or both from the host's string.
#ifndef TQ4715_WRITE_TRACKS_H
#define TQ4715_WRITE_TRACKS_H

#include <cstdint>

#include "plugin/device_record.h"
#include "protocol/protocol.h"

namespace tq {

// One write transaction sending length bytes of data; returns 0 or a failure. The string is
// as the caller passed it when this returns.
ResultCode writeTracks(DeviceRecord* record, TrackSelector track, char* data, std::int32_t length);

// The record's write slot: counts the NUL-terminated string, then writeTracks.
ResultCode TQ_ABI writeCard(DeviceRecord* record, char* data, TrackSelector track);

}  // namespace tq

#endif  // TQ4715_WRITE_TRACKS_H
