// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Fuzzes the write transaction: any selector, string, open result, replies and failing read.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/harness.h"

namespace {

struct Outcome {
  std::int16_t result;
  std::vector<std::string> log;
};

// The string as the device must get it: for both tracks, the first "|" as "A".
std::string expectedData(const fuzz::Input& input) {
  std::string data = input.text;
  const std::size_t bar = data.find('|');
  if (input.track == 23 && bar != std::string::npos) {
    data[bar] = 'A';
  }
  return data;
}

// One write from an exact-size heap copy of the string, so a read or write beyond its NUL
// is a sanitizer finding.
Outcome writeOnce(DeviceRecord& record, const fuzz::Input& input) {
  fuzz::CheckedChannel channel(input, false);
  channel.attach(record);
  const std::size_t length = input.text.size();
  const auto text = std::make_unique<char[]>(length + 1);
  std::memcpy(text.get(), input.text.c_str(), length + 1);
  const std::int16_t result = record.writeCard(&record, text.get(), input.track);
  channel.finish(result);
  fuzz::require(std::memcmp(text.get(), input.text.c_str(), length + 1) == 0,
                "the host's string is as it was");
  // open, the reset, the prefix, then the data.
  if (channel.log().size() > 3) {
    fuzz::require(channel.log()[3] == "write " + expectedData(input),
                  "the data goes out in one write");
  }
  return {result, channel.log()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input input = fuzz::decode(data, size, true);
  DeviceRecord* record = addDevice();
  fuzz::require(record != nullptr, "addDevice gives a record");
  const Outcome first = writeOnce(*record, input);
  const Outcome second = writeOnce(*record, input);
  fuzz::require(first.result == second.result, "the same input gives the same result");
  fuzz::require(first.log == second.log, "the same input makes the same calls");
  std::free(record);
  return 0;
}
