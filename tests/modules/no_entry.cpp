// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A loadable module that is not a device plug-in: it has no addDevice.
extern "C" __attribute__((visibility("default"))) int notADevice() { return 0; }
