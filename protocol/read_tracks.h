// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Reading track 2, track 3 or both from a card into the host's buffer.
#ifndef TQ4715_READ_TRACKS_H
#define TQ4715_READ_TRACKS_H

#include <cstdint>

#include "plugin/device_record.h"
#include "protocol/protocol.h"

namespace tq {

// One read transaction; stores at most capacity bytes and returns their count or a failure.
ResultCode readTracks(DeviceRecord* record, TrackSelector track, unsigned char* buffer,
                      std::int32_t capacity);

// The record's read slot: readTracks with the module's capacity.
ResultCode TQ_ABI readCard(DeviceRecord* record, unsigned char* buffer, TrackSelector track);

}  // namespace tq

#endif  // TQ4715_READ_TRACKS_H
