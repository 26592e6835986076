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

// Makes the folder, and refuses a file there that one of the rows' captures would replace
// and that is neither a capture nor empty: "" when none is, else the file and why.
std::string prepareEvidence(const std::string& dir, const std::vector<std::string>& ids);

// What the replay of a row's capture does not reproduce, to say beside its path: "" when the
// replay plays the fault back.
std::string replayCaveat(const std::string& id);

// Writes DIR/ID.capture: its path, or "" with error saying why not.
std::string keepEvidence(const Setup& setup, const std::string& id,
                         const std::vector<Event>& conversation, std::string& error);

}  // namespace conform

#endif  // TQ4715_CONFORM_EVIDENCE_H
