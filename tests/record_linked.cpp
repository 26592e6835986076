// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "tests/record_source.h"

namespace source {

TqAddDeviceFn addDevice() { return &::addDevice; }

}  // namespace source
