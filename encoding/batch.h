// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A batch: one card per line of a card file, each written (and read back unless the plan says
// not) in turn, with a journal that lets a run cut short be resumed where it stopped. What
// happens is told to the caller's BatchEvents (batch_events.h); the engine prints nothing.
#ifndef TQ4715_ENCODING_BATCH_H
#define TQ4715_ENCODING_BATCH_H

#include <string>
#include <vector>

#include "encoding/batch_events.h"
#include "encoding/card_file.h"
#include "files/private_file.h"
#include "plugin/device_record.h"

namespace encoding {

struct BatchPlan {
  const CardFile& cards;                // written to cards.track
  bool verify = true;                   // read each card back and compare
  int retries = 0;                      // writes again after a failed write or read-back
  std::string journal;                  // its path (see defaultJournal)
  std::vector<files::FileInUse> inUse;  // files the journal must not be: the port, the plug-in
};

// The journal of a card file when none is named: its path + ".journal".
std::string defaultJournal(const std::string& cardsPath);

// Runs the batch on a record whose channel is attached; the summary is also ended's.
BatchSummary runBatch(DeviceRecord& record, const BatchPlan& plan, BatchEvents& events);

}  // namespace encoding

#endif  // TQ4715_ENCODING_BATCH_H
