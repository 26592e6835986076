// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Fuzzes the read transaction: any selector, open result, reply bytes and failing read.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/harness.h"

namespace {

// One more than 199, the largest count that finish() accepts from a read.
constexpr std::size_t capacity = 200;
// Marks the bytes not yet stored; a stored byte of this same value cannot be told from an
// untouched one.
constexpr unsigned char fill = 0xA5;

struct Outcome {
  std::int16_t result;
  std::unique_ptr<unsigned char[]> buffer;
  std::vector<std::string> log;
};

// One read into an exact-size heap block, so a byte written beyond it is a sanitizer finding.
Outcome readOnce(DeviceRecord& record, const fuzz::Input& input) {
  fuzz::CheckedChannel channel(input, true);
  channel.attach(record);
  Outcome outcome{0, std::make_unique<unsigned char[]>(capacity), {}};
  std::memset(outcome.buffer.get(), fill, capacity);
  outcome.result = record.readCard(&record, outcome.buffer.get(), input.track);
  // Aborts on a broken rule, so an outcome is returned only for a transaction that kept them.
  channel.finish(outcome.result);
  outcome.log = channel.log();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input input = fuzz::decode(data, size, false);
  DeviceRecord* record = addDevice();
  fuzz::require(record != nullptr, "addDevice gives a record");

  const Outcome first = readOnce(*record, input);
  if (!fuzz::validTrack(input.track) || input.openResult < 0) {
    for (std::size_t i = 0; i < capacity; ++i) {
      fuzz::require(first.buffer[i] == fill, "a refused read leaves the buffer untouched");
    }
  }
  if (first.result >= 0) {
    // Starts at the count itself, so even a terminator after the data would be a finding: a result
    // of 3 leaves buffer[3] to buffer[199] as filled.
    for (auto i = static_cast<std::size_t>(first.result); i < capacity; ++i) {
      fuzz::require(first.buffer[i] == fill, "nothing is stored past the count");
    }
  }
  // The same record is used again with a new channel and buffer, so anything the first read left
  // behind in the record that changes the second shows as a difference below.
  const Outcome second = readOnce(*record, input);
  fuzz::require(first.result == second.result, "the same input gives the same result");
  fuzz::require(std::memcmp(first.buffer.get(), second.buffer.get(), capacity) == 0,
                "the same input fills the buffer alike");
  fuzz::require(first.log == second.log, "the same input makes the same calls");
  std::free(record);
  return 0;
}
