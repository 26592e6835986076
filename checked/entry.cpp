// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The checked module's way in: the same record as the module's, whose read and write slots
// run the plug-in's own transactions through the checking table instead of the host's.
#include <cstdlib>

#include "checked/faults.h"
#include "checked/registry.h"
#include "checked/wrapped_ops.h"
#include "plugin/device_record.h"
#include "protocol/exchange.h"
#include "protocol/protocol.h"
#include "protocol/read_tracks.h"
#include "protocol/write_tracks.h"

#if defined(_WIN32)
#define TQ_EXPORT
#else
#define TQ_EXPORT __attribute__((visibility("default")))
#endif

namespace checked {
namespace {

const char* TQ_ABI getName() { return tq::deviceKind; }

void noteReentry(const char* slot) {
  Where where{};
  if (insideChannelCall(where)) {
    report(Fault::reentry, where, "%s called from inside a channel call", slot);
  }
}

// Runs transact on a copy of the record whose channel is the watched transaction and whose
// table is the checking one. A record the plug-in refuses outright goes to it as it is.
template <class Transact>
tq::ResultCode throughChecks(DeviceRecord* record, Transact transact) {
  if (!tq::usable(record)) {
    return transact(record);
  }
  Transaction transaction = watch(*record);
  DeviceRecord checkedRecord{};
  checkedRecord.channel = &transaction;
  checkedRecord.ops = &wrappedOps;
  const tq::ResultCode result = transact(&checkedRecord);
  finish(transaction);
  return result;
}

tq::ResultCode TQ_ABI readCard(DeviceRecord* record, unsigned char* buffer,
                               tq::TrackSelector track) {
  noteReentry("readCard");
  return throughChecks(record,
                       [=](DeviceRecord* used) { return tq::readCard(used, buffer, track); });
}

tq::ResultCode TQ_ABI writeCard(DeviceRecord* record, char* data, tq::TrackSelector track) {
  noteReentry("writeCard");
  return throughChecks(record,
                       [=](DeviceRecord* used) { return tq::writeCard(used, data, track); });
}

}  // namespace
}  // namespace checked

// calloc, not new: the module needs no C++ runtime, and the unused slots start as zero.
extern "C" TQ_EXPORT DeviceRecord* TQ_ABI addDevice(void) {
  auto* record = static_cast<DeviceRecord*>(std::calloc(1, sizeof(DeviceRecord)));
  if (record == nullptr) {
    return nullptr;
  }
  record->getName = checked::getName;
  record->readCard = checked::readCard;
  record->writeCard = checked::writeCard;
  return record;
}
