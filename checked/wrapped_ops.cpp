// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "checked/wrapped_ops.h"

#include <atomic>
#include <cstring>

#include "checked/clock.h"
#include "checked/constants.h"
#include "checked/faults.h"

namespace checked {
namespace {

// Counts the transactions begun on all threads. fetch_add gives the old value, so the first is
// number 1, and 0 is left to mean that open was never reached.
constinit std::atomic<std::uint32_t> transactions{0};

// The handle the plug-in passes to these functions is the Transaction that entry.cpp put in the
// channel slot of its copied record; the host's own handle is inside it.
Transaction& of(void* handle) { return *static_cast<Transaction*>(handle); }

// before has already counted the call in progress, so a report made during the first read after
// open says call 2.
Where whereOf(const Transaction& transaction) { return {transaction.number, transaction.calls}; }

// The slots as they are now; another thread of the host may be writing them.
void* channelSlot(DeviceRecord& record) {
  return std::atomic_ref<void*>(record.channel).load(std::memory_order_relaxed);
}
const ChannelOps* opsSlot(DeviceRecord& record) {
  return std::atomic_ref<const ChannelOps*>(record.ops).load(std::memory_order_relaxed);
}

// Compares the host's record with the slots that watch saved. The calls keep using the saved ones,
// so a change is reported but does not redirect a running transaction.
void checkSlots(Transaction& transaction) {
  const bool channel = channelSlot(*transaction.record) != transaction.handle;
  const bool ops = opsSlot(*transaction.record) != transaction.ops;
  if (channel || ops) {
    report(Fault::slotsChanged, whereOf(transaction),
           "the record's %s changed during the transaction",
           channel && ops ? "channel and ops slots" : (channel ? "channel slot" : "ops slot"));
  }
}

// Looked at after each channel call and once more in finish; a host call that blocks is therefore
// reported only when it returns.
void checkDuration(const Transaction& transaction) {
  const auto ran = now() - transaction.startedAt;
  if (ran > unbounded) {
    report(Fault::unbounded, whereOf(transaction),
           "the transaction has run %lld s, more than %lld s: the host sets no deadline",
           static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(ran).count()),
           static_cast<long long>(
               std::chrono::duration_cast<std::chrono::seconds>(unbounded).count()));
  }
}

// Every channel call is counted and marked in progress for the length of the host's call.
void before(Transaction& transaction) { markCall(transaction.running, ++transaction.calls); }

void after(Transaction& transaction) {
  // The mark goes first: from here on the thread is back in the plug-in, no longer inside the
  // host's function.
  markCall(transaction.running, 0);
  checkSlots(transaction);
  checkDuration(transaction);
}

// The transaction starts with its open: it is numbered, timed and registered, and meets any
// other running through the same record or handle.
void begin(Transaction& transaction) {
  transaction.number = transactions.fetch_add(1) + 1;
  transaction.startedAt = now();
  // Registering comes before looking for others. If two threads looked first, both could miss each
  // other. With no free place this is null, and overlapped then answers none.
  transaction.running = enter(transaction.record, transaction.handle, transaction.number);
  const Overlap overlap = overlapped(transaction.running);
  if (overlap != Overlap::none) {
    // The call is given as 1 outright, since begin runs before open is counted and calls is still
    // 0.
    report(Fault::overlap, {transaction.number, 1},
           "a second transaction through the same %s while one runs on another thread",
           overlap == Overlap::sameRecord ? "record" : "channel handle");
  }
}

std::int32_t TQ_ABI open(void* handle, std::int32_t mode) {
  Transaction& transaction = of(handle);
  // begin must precede before, which marks the call in the place that begin obtained.
  begin(transaction);
  before(transaction);
  const std::int32_t result = transaction.ops->open(transaction.handle, mode);
  after(transaction);
  return result;
}

// Closing does not give up the registry place; finish does, once the plug-in's function has
// returned.
std::int32_t TQ_ABI close(void* handle) {
  Transaction& transaction = of(handle);
  before(transaction);
  const std::int32_t result = transaction.ops->close(transaction.handle);
  after(transaction);
  return result;
}

bool guardsIntact(const unsigned char* guarded) {
  for (std::size_t place = 0; place < guardBytes; ++place) {
    // With 16 guard bytes the array has 33: the guards are 0 to 15 and 17 to 32, and the byte lent
    // to the host is 16.
    if (guarded[place] != guardFill || guarded[guardBytes + 1 + place] != guardFill) {
      return false;
    }
  }
  return true;
}

// The host gets a byte of the module's own with guards on both sides; the plug-in's byte
// gets what the host left in it, whatever the result.
std::int32_t TQ_ABI read(void* handle, void* byte, std::int32_t count, std::int32_t timeout) {
  Transaction& transaction = of(handle);
  unsigned char guarded[2 * guardBytes + 1];
  std::memset(guarded, guardFill, sizeof guarded);
  // The byte starts with the plug-in's own value, so a read that stores nothing leaves that value
  // unchanged when it is copied back.
  unsigned char* const place = guarded + guardBytes;
  *place = *static_cast<unsigned char*>(byte);
  before(transaction);
  const std::int32_t result = transaction.ops->read(transaction.handle, place, count, timeout);
  if (!guardsIntact(guarded)) {
    report(Fault::readOverrun, whereOf(transaction), "read wrote outside its one-byte buffer");
  }
  // Only a count above 1 is reported; 0 and negative results go back to the plug-in unremarked, as
  // does the wrong count itself.
  if (result > 1) {
    report(Fault::readResult, whereOf(transaction), "read returned %ld for one byte",
           static_cast<long>(result));
  }
  after(transaction);
  *static_cast<unsigned char*>(byte) = *place;
  return result;
}

std::int32_t TQ_ABI write(void* handle, const void* bytes, std::int32_t count) {
  Transaction& transaction = of(handle);
  before(transaction);
  const std::int32_t result = transaction.ops->write(transaction.handle, bytes, count);
  if (result > count) {
    report(Fault::writeResult, whereOf(transaction), "write returned %ld for %ld bytes",
           static_cast<long>(result), static_cast<long>(count));
  }
  after(transaction);
  return result;
}

std::int32_t TQ_ABI purge(void* handle) {
  Transaction& transaction = of(handle);
  before(transaction);
  // Taken after the bookkeeping in before, so that only the host's purge is timed. Exactly 100 ms
  // is still within the limit.
  const auto started = now();
  const std::int32_t result = transaction.ops->purge(transaction.handle);
  const auto took = now() - started;
  if (took > slowPurge) {
    report(
        Fault::slowPurge, whereOf(transaction), "purge took %lld ms, more than %lld ms",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(slowPurge).count()));
  }
  after(transaction);
  return result;
}

}  // namespace

// Saves the slots but registers nothing yet: the number stays 0 and the place null until open. The
// result must outlive the plug-in's call, which uses its address as the channel handle.
Transaction watch(DeviceRecord& record) {
  return {&record, channelSlot(record), opsSlot(record), 0, 0, {}, nullptr};
}

// Filled by position, so the order here must follow the members of ChannelOps.
const ChannelOps wrappedOps = {&open, &close, &read, &write, &purge};

void finish(Transaction& transaction) {
  // Without an open there is no start time to measure from and no place to leave.
  if (transaction.number == 0) {
    return;
  }
  // Catches time spent after the last channel call, while the place is still held.
  checkDuration(transaction);
  leave(transaction.running);
}

}  // namespace checked
