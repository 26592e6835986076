// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A failing row's conversation kept as a capture, card data masked, for msf-emulator --replay.
// Each run of the host is one transaction; what the host sent shows as its writes and what
// the device answered as its reads.
#ifndef TQ4715_CONFORM_EVIDENCE_H
#define TQ4715_CONFORM_EVIDENCE_H

#include <string>
#include <vector>

#include "conform/fault_device.h"
#include "conform/setup.h"

namespace conform {

// Writes DIR/ID.capture: its path, or "" with error saying why not.
std::string keepEvidence(const Setup& setup, const std::string& id,
                         const std::vector<Event>& conversation, std::string& error);

}  // namespace conform

#endif  // TQ4715_CONFORM_EVIDENCE_H
