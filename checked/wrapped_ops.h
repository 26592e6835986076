// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The channel table that stands between the plug-in's transaction and the host's table:
// each entry calls the host's own and checks its answer, which it passes on unchanged.
#ifndef TQ4715_CHECKED_WRAPPED_OPS_H
#define TQ4715_CHECKED_WRAPPED_OPS_H

#include <chrono>
#include <cstdint>

#include "checked/registry.h"
#include "plugin/channel_ops.h"
#include "plugin/device_record.h"

namespace checked {

// One transaction as the checks see it; the handle the wrapped table is called with.
struct Transaction {
  DeviceRecord* record;   // the host's, watched for changes of its slots
  void* handle;           // the host's channel and table, as the record held them
  const ChannelOps* ops;  // when the transaction started
  std::uint32_t number;   // in the process, from 1; 0 until the channel is opened
  std::uint32_t calls;    // channel calls made so far
  std::chrono::microseconds startedAt;
  Running* running;
};

// A transaction through the record's channel and table as they are now.
Transaction watch(DeviceRecord& record);

// The table whose every handle is a Transaction.
extern const ChannelOps wrappedOps;

// The checks at the transaction's end.
void finish(Transaction& transaction);

}  // namespace checked

#endif  // TQ4715_CHECKED_WRAPPED_OPS_H
