// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// An "msf" plug-in whose reads and writes return a result code the host does not know,
// without touching the channel.
#include <cstdint>
#include <cstdlib>

#include "plugin/device_record.h"

namespace {

constexpr std::int16_t unknownCode = -7;  // the first after the documented -1 to -6

const char* TQ_ABI kind() { return "msf"; }

std::int16_t TQ_ABI readCard(DeviceRecord* /*record*/, unsigned char* /*buffer*/,
                             std::int16_t /*track*/) {
  return unknownCode;
}

std::int16_t TQ_ABI writeCard(DeviceRecord* /*record*/, char* /*data*/, std::int16_t /*track*/) {
  return unknownCode;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DeviceRecord* TQ_ABI addDevice(void) {
  auto* record = static_cast<DeviceRecord*>(std::calloc(1, sizeof(DeviceRecord)));
  if (record != nullptr) {
    record->getName = kind;
    record->readCard = readCard;
    record->writeCard = writeCard;
  }
  return record;
}
