// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host encode FILE: the batch engine (encoding/batch.h) run with msf-host's words: progress
// for the person swiping on standard error, a JSON object per card and a summary with --json,
// and the exit status of the run.
#ifndef TQ4715_HOST_ENCODE_H
#define TQ4715_HOST_ENCODE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoding/card_file.h"
#include "files/private_file.h"
#include "host/encoding_options.h"
#include "plugin/device_record.h"

namespace host {

struct EncodeJob {
  const encoding::CardFile& cards;
  const EncodingOptions& options;
  std::vector<files::FileInUse> inUse;  // files the journal must not be: the port, the plug-in
};

// What the caller knows of a failed transaction: the words for its result code, with the
// channel's cause when there is one.
using FailureWords = std::function<std::string(std::int16_t code)>;
// One line of standard output (--json); false when it cannot be written.
using OutputLine = std::function<bool(const std::string& line)>;

// The journal's path: --journal, or FILE + ".journal".
std::string journalPath(const EncodeJob& job);

// Runs the batch. Returns 0 when every card is done, exitCardsFailed when some failed,
// exitUsage when the journal cannot be used, 128 + N when signal N stopped it.
int encodeCards(DeviceRecord& record, const EncodeJob& job, const FailureWords& words,
                const OutputLine& output);

}  // namespace host

#endif  // TQ4715_HOST_ENCODE_H
