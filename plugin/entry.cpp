// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The module's way in: addDevice creates a record, getName names the device kind.
#include <cstdlib>

#include "plugin/device_record.h"
#include "protocol/protocol.h"
#include "protocol/read_tracks.h"
#include "protocol/write_tracks.h"

// Everything is hidden by default; this is the one symbol the export list names.
#if defined(_WIN32)
#define TQ_EXPORT
#else
#define TQ_EXPORT __attribute__((visibility("default")))
#endif

namespace tq {
namespace {

const char* TQ_ABI getName() { return deviceKind; }

}  // namespace
}  // namespace tq

// calloc, not new: the module needs no C++ runtime, and the unused slots start as zero.
extern "C" TQ_EXPORT DeviceRecord* TQ_ABI addDevice(void) {
  auto* record = static_cast<DeviceRecord*>(std::calloc(1, sizeof(DeviceRecord)));
  if (record == nullptr) {
    return nullptr;
  }
  record->getName = tq::getName;
  record->readCard = tq::readCard;
  record->writeCard = tq::writeCard;
  return record;
}
