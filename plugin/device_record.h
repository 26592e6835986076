/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/*
 * Tq4715 device record: the row of 15 pointer-wide slots that the plug-in and the host share
 * by layout, and the one export that creates it. The layout is the host's and never changes:
 * slot k sits at k pointers (byte 4*k, 60 bytes in all, on 32-bit hosts; byte 8*k, 120 bytes,
 * on 64-bit ones).
 *
 * Plain C; includable as it stands from C89 and C++98 on, given <stdint.h> (C99, MSVC 2010).
 *
 * Result codes (16-bit signed) of readCard and writeCard:
 *    >= 0  success: readCard, the number of bytes stored; writeCard, always 0
 *      -1  errUnavailable  selector not 2, 3 or 23; open() was negative; or a null record,
 *                          ops slot, buffer or string (no channel call at all then)
 *      -2  errNoAnswer     a one-byte read() did not return 1 (timeout or channel failure)
 *      -3  errOverflow     readCard: a byte needed a place after the 200 were used up
 *      -4  errReadFailed   readCard: the device reported failure ("q")
 *      -5  errNoSeparator  writeCard, selector 23: the string holds no "|"
 *      -6  errWriteFailed  writeCard: the device reported failure ("q")
 *
 * Track selectors (16-bit signed): 2 track 2, 3 track 3, 23 both; anything else is refused.
 *
 * Threads: the plug-in starts none, takes no locks and keeps no state outside the record.
 * addDevice and getName may be called from any thread at any time. readCard and writeCard
 * run on the calling thread; calls through different records may run at once, calls
 * through one record must not overlap (they share its channel).
 */
#ifndef TQ4715_DEVICE_RECORD_H
#define TQ4715_DEVICE_RECORD_H

#include "channel_ops.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DeviceRecord DeviceRecord;

/* Slot 7. Any thread, any time, also before slots 1 and 8 are filled. Returns the device
 * kind "msf": static, NUL-terminated, the same address on every call. Arguments the host
 * passes are ignored. */
typedef const char*(TQ_ABI* TqGetNameFn)(void);

/* Slot 13. Reads track 2, 3 or both (selector 23: track 2, "|", track 3) into buffer, which
 * must hold at least 200 bytes and is the host's; the plug-in uses it during the call only.
 * Stores raw bytes at places 0..result-1, at most 199 on success, and adds no terminator;
 * places beyond what it stored are never touched. One whole channel transaction; returns a
 * result code (above). */
typedef int16_t(TQ_ABI* TqReadCardFn)(DeviceRecord* record, unsigned char* buffer, int16_t track);

/* Slot 14. Writes the NUL-terminated data to track 2, 3 or both (selector 23: track 2's
 * text, "|", track 3's text; a later "|" is sent as data). The string is the host's and
 * must be writable: for selector 23 its first "|" reads "A" while the data is being sent
 * and is put back before the call returns, so the host gets its string back as it passed
 * it. One whole channel transaction; returns a result code (above). */
typedef int16_t(TQ_ABI* TqWriteCardFn)(DeviceRecord* record, char* data, int16_t track);

struct DeviceRecord {
  void* reserved0;         /* slot 0, host's; the plug-in never touches it */
  void* channel;           /* slot 1, host writes: handle passed to every ChannelOps call */
  void* reserved2[5];      /* slots 2-6, host's */
  TqGetNameFn getName;     /* slot 7, plug-in writes in addDevice */
  const ChannelOps* ops;   /* slot 8, host writes: its table, valid while it calls slots */
  void* reserved9[4];      /* slots 9-12, host's */
  TqReadCardFn readCard;   /* slot 13, plug-in writes in addDevice */
  TqWriteCardFn writeCard; /* slot 14, plug-in writes in addDevice */
};

TQ_STATIC_ASSERT(recordIs15Slots, sizeof(DeviceRecord) == 15 * sizeof(void*));
TQ_STATIC_ASSERT(recordIs60BytesOn32Bit, sizeof(void*) != 4 || sizeof(DeviceRecord) == 60);
TQ_STATIC_ASSERT(recordIs120BytesOn64Bit, sizeof(void*) != 8 || sizeof(DeviceRecord) == 120);
TQ_STATIC_ASSERT(channelIsSlot1, offsetof(DeviceRecord, channel) == 1 * sizeof(void*));
TQ_STATIC_ASSERT(getNameIsSlot7, offsetof(DeviceRecord, getName) == 7 * sizeof(void*));
TQ_STATIC_ASSERT(opsIsSlot8, offsetof(DeviceRecord, ops) == 8 * sizeof(void*));
TQ_STATIC_ASSERT(readCardIsSlot13, offsetof(DeviceRecord, readCard) == 13 * sizeof(void*));
TQ_STATIC_ASSERT(writeCardIsSlot14, offsetof(DeviceRecord, writeCard) == 14 * sizeof(void*));

/*
 * The module's one export, undecorated. Any thread. Returns a new record with slots 7, 13
 * and 14 filled and every other slot zero, or null when the allocation fails. The record
 * comes from the plug-in's C library calloc and is the host's for good: the plug-in never
 * frees it; a host that frees it must use free() of the same C runtime. Before the first
 * readCard or writeCard the host stores its handle in slot 1 and its table in slot 8.
 */
typedef DeviceRecord*(TQ_ABI* TqAddDeviceFn)(void);
DeviceRecord* TQ_ABI addDevice(void);

#ifdef __cplusplus
}
#endif

#endif /* TQ4715_DEVICE_RECORD_H */
