// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "checked/registry.h"

#include <atomic>

#include "checked/constants.h"
#include "checked/system.h"

namespace checked {

// A place is claimed, filled in, then marked active; others read only active places. Every
// access is sequentially consistent, so of two transactions entering at once at least one
// sees the other.
struct Running {
  // Ownership of the place: won by the exchange in enter and given back last in leave, so two
  // transactions never fill the same one.
  std::atomic<bool> claimed;
  std::atomic<bool> active;
  std::atomic<const void*> record;
  std::atomic<const void*> handle;
  std::atomic<std::uintptr_t> thread;
  std::atomic<std::uint32_t> transaction;
  // 0 between channel calls; insideChannelCall takes a nonzero value on its own thread as reentry.
  std::atomic<std::uint32_t> call;
};

namespace {

constinit Running places[registrySize] = {};

}  // namespace

Running* enter(const void* record, const void* handle, std::uint32_t transaction) {
  for (Running& place : places) {
    // Set anew for each place, because a failed exchange stores the true it found here.
    bool taken = false;
    if (place.claimed.compare_exchange_strong(taken, true)) {
      place.record = record;
      place.handle = handle;
      place.thread = currentThread();
      place.transaction = transaction;
      place.call = 0;
      place.active = true;
      return &place;
    }
  }
  return nullptr;
}

void leave(Running* running) {
  if (running != nullptr) {
    // Cleared before the claim is given up; the other way round, this store could hide a
    // transaction that had just claimed the place.
    running->active = false;
    running->claimed = false;
  }
}

Overlap overlapped(const Running* running) {
  if (running == nullptr) {
    return Overlap::none;
  }
  const std::uintptr_t thread = running->thread;
  const void* const record = running->record;
  const void* const handle = running->handle;
  for (const Running& place : places) {
    // A nested transaction on the same thread is not an overlap; insideChannelCall finds that
    // case.
    if (&place == running || !place.active || place.thread == thread) {
      continue;
    }
    if (place.record == record) {
      return Overlap::sameRecord;
    }
    // Null handles are not compared, or unrelated transactions without a handle would match.
    if (handle != nullptr && place.handle == handle) {
      return Overlap::sameHandle;
    }
  }
  return Overlap::none;
}

void markCall(Running* running, std::uint32_t call) {
  if (running != nullptr) {
    running->call = call;
  }
}

bool insideChannelCall(Where& where) {
  const std::uintptr_t thread = currentThread();
  for (const Running& place : places) {
    // The scan goes on past a place of this thread that is between calls, as another of its places
    // may be inside one.
    if (!place.active || place.thread != thread) {
      continue;
    }
    const std::uint32_t call = place.call;
    if (call != 0) {
      where = {place.transaction, call};
      return true;
    }
  }
  return false;
}

}  // namespace checked
