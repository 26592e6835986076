/* SPDX-FileCopyrightText: 2026 The Tq4715 authors */
/* SPDX-License-Identifier: MIT */
/* The host-facing headers as a host includes them, compiled by tests/check_headers.sh in
 * every C and C++ mode a host may use, from C89 and C++98 on; their layout checks run here
 * too. With TQ_FAILING_CHECK defined, one check must fail: the proof that the checks bite
 * in every mode, the fallback for old compilers included. */
#include "device_record.h"

TQ_STATIC_ASSERT(resultCodesAre16Bit, sizeof(int16_t) == 2);
#ifdef TQ_FAILING_CHECK
TQ_STATIC_ASSERT(mustFail, sizeof(int16_t) == 3);
#endif

#ifdef __cplusplus
extern "C" {
#endif

static int32_t TQ_ABI openNothing(void* handle, int32_t mode) {
  (void)handle;
  (void)mode;
  return -1;
}

static int16_t TQ_ABI readNothing(DeviceRecord* record, unsigned char* buffer, int16_t track) {
  (void)record;
  (void)buffer;
  (void)track;
  return -1;
}

/* A host's view: the slot types take the functions a host writes. */
void tqHeaderCheck(DeviceRecord* record, ChannelOps* ops);
void tqHeaderCheck(DeviceRecord* record, ChannelOps* ops) {
  ops->open = openNothing;
  record->ops = ops;
  record->readCard = readNothing;
}

#ifdef __cplusplus
}
#endif
