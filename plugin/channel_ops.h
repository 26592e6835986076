/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/*
 * Tq4715 host channel: the five operations through which every byte between the plug-in and
 * the card reader/writer passes. The host owns the table and everything behind it; the
 * plug-in only calls it, during a readCard or writeCard call, on the host's calling thread.
 *
 * Plain C; includable as it stands from C89 and C++98 on, given <stdint.h> (C99, MSVC 2010).
 */
#ifndef TQ4715_CHANNEL_OPS_H
#define TQ4715_CHANNEL_OPS_H

#include <stddef.h>
#include <stdint.h>

/*
 * TQ_ABI: the calling convention of every function that crosses the boundary, in both
 * directions: the C convention (cdecl) on every platform. On 32-bit Windows it keeps
 * addDevice undecorated and lets the caller clean the stack, so a host may pass getName
 * arguments it ignores.
 */
#if defined(_WIN32) && !defined(_WIN64)
#define TQ_ABI __cdecl
#elif defined(__i386__)
#define TQ_ABI __attribute__((cdecl))
#else
#define TQ_ABI
#endif

/*
 * TQ_STATIC_ASSERT(name, condition): a layout check at compile time, named by an identifier
 * unique to the check. Compilers without static assertions (C89, C99, C++98) get an array
 * typedef whose size is -1 when the check fails, so the error names the check.
 */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define TQ_STATIC_ASSERT(name, condition) static_assert(condition, #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TQ_STATIC_ASSERT(name, condition) _Static_assert(condition, #name)
#else
#define TQ_STATIC_ASSERT(name, condition) typedef char tqCheck_##name[(condition) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The host's channel. Every operation receives the record's `channel` slot unchanged as
 * `handle`. Counts, the timeout and results are 32-bit signed. The table must stay valid
 * while the host calls readCard or writeCard; the plug-in keeps no copy of its address.
 *
 * Order within one transaction: open first; then write and read; purge at most once (reads
 * only, right after the end-of-data byte); close exactly once and last, whenever open
 * succeeded. A call the plug-in refuses (bad selector, missing separator) makes no call.
 */
typedef struct ChannelOps {
  /* Slot 0. mode is always 0. Result < 0: the channel is not available and the transaction
   * ends with no further call (close included); >= 0: go on. */
  int32_t(TQ_ABI* open)(void* handle, int32_t mode);
  /* Slot 1. Ends the transaction. The result is ignored. */
  int32_t(TQ_ABI* close)(void* handle);
  /* Slot 2. Wait for one byte: count is always 1, byte points to one byte of the plug-in's,
   * timeout is always 10 in a unit the host chooses. Result exactly 1: one byte now stands in
   * *byte; anything else (0 on timeout, negative on failure, ...) means no byte came. */
  int32_t(TQ_ABI* read)(void* handle, void* byte, int32_t count, int32_t timeout);
  /* Slot 3. Send count bytes (count >= 0; bytes is valid for the call only). One call carries
   * one whole command or all of the caller's data. The result is ignored: the bytes are taken
   * as sent. */
  int32_t(TQ_ABI* write)(void* handle, const void* bytes, int32_t count);
  /* Slot 4. Discard whatever input is pending. The result is ignored. */
  int32_t(TQ_ABI* purge)(void* handle);
} ChannelOps;

TQ_STATIC_ASSERT(opsAreFivePointers, sizeof(ChannelOps) == 5 * sizeof(void*));
TQ_STATIC_ASSERT(opsAre20BytesOn32Bit, sizeof(void*) != 4 || sizeof(ChannelOps) == 20);
TQ_STATIC_ASSERT(openIsSlot0, offsetof(ChannelOps, open) == 0 * sizeof(void*));
TQ_STATIC_ASSERT(closeIsSlot1, offsetof(ChannelOps, close) == 1 * sizeof(void*));
TQ_STATIC_ASSERT(readIsSlot2, offsetof(ChannelOps, read) == 2 * sizeof(void*));
TQ_STATIC_ASSERT(writeIsSlot3, offsetof(ChannelOps, write) == 3 * sizeof(void*));
TQ_STATIC_ASSERT(purgeIsSlot4, offsetof(ChannelOps, purge) == 4 * sizeof(void*));

#ifdef __cplusplus
}
#endif

#endif /* TQ4715_CHANNEL_OPS_H */
