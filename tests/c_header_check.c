/* The host-facing headers compile as C, as a host written in C includes them; their layout
 * checks run here too. Built with the tests, it has nothing to run. */
#include "plugin/device_record.h"

TQ_STATIC_ASSERT(sizeof(int16_t) == 2, "result codes are 16-bit");

static int16_t TQ_ABI readNothing(DeviceRecord* record, unsigned char* buffer, int16_t track) {
  (void)record;
  (void)buffer;
  (void)track;
  return -1;
}

/* A host's view: the slot types take the functions a host would write. */
TqReadCardFn tqCHeaderCheck(void);
TqReadCardFn tqCHeaderCheck(void) { return readNothing; }
