// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Where the tests get their records: the same cases run once against the plug-in linked in
// and once against the built module loaded as a host loads it.
#ifndef TQ4715_TESTS_RECORD_SOURCE_H
#define TQ4715_TESTS_RECORD_SOURCE_H

#include "plugin/device_record.h"

namespace source {

// The module's addDevice; null when it cannot be had (the test then fails on it).
TqAddDeviceFn addDevice();

}  // namespace source

#endif  // TQ4715_TESTS_RECORD_SOURCE_H
