// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The transactions running in the process, on every thread: what overlap and reentry are
// found by. Lock-free, a fixed number of places; a transaction that finds no free place runs
// unwatched.
#ifndef TQ4715_CHECKED_REGISTRY_H
#define TQ4715_CHECKED_REGISTRY_H

#include <cstdint>

#include "checked/faults.h"

namespace checked {

struct Running;

// Registers the calling thread's transaction through record and handle; null when every
// place is taken.
Running* enter(const void* record, const void* handle, std::uint32_t transaction);
void leave(Running* running);

enum class Overlap : std::uint8_t { none, sameRecord, sameHandle };

// Whether a transaction of another thread runs through the same record, or the same handle
// when the handle is not null.
Overlap overlapped(const Running* running);

// Marks channel call `call` of the transaction as in progress; 0: no call in progress.
void markCall(Running* running, std::uint32_t call);

// Where the calling thread's transaction is inside a channel call, if one is: true and
// `where` filled in.
bool insideChannelCall(Where& where);

}  // namespace checked

#endif  // TQ4715_CHECKED_REGISTRY_H
