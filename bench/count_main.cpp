// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Runs one case ITERATIONS times, through the plug-in or its floor, for counting
// instructions under callgrind: collection is toggled on runTransactions alone. Prints the
// number of bytes one transaction of the case reads.
// Usage: tq_count CASE plugin|floor ITERATIONS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/array_channel.h"
#include "bench/cases.h"

extern "C" __attribute__((noinline)) void runTransactions(DeviceRecord* record,
                                                          bench::ArrayChannel& channel,
                                                          const bench::Case& c, long iterations,
                                                          std::string& text) {
  unsigned char buffer[200];
  for (long i = 0; i < iterations; ++i) {
    if (record != nullptr) {
      bench::runPlugin(*record, c, buffer, text);
    } else {
      bench::runFloor(bench::ArrayChannel::table(), channel.handle(), c, text);
    }
  }
}

int main(int argc, char** argv) {
  const bench::Case* c = argc == 4 ? bench::findCase(argv[1]) : nullptr;
  const std::string mode = argc == 4 ? argv[2] : "";
  if (c == nullptr || (mode != "plugin" && mode != "floor")) {
    std::fprintf(stderr, "usage: tq_count CASE plugin|floor ITERATIONS\n");
    return 2;
  }
  DeviceRecord* record = mode == "plugin" ? bench::loadModule()() : nullptr;
  bench::ArrayChannel channel(c->replies);
  if (record != nullptr) {
    channel.attach(*record);
  }
  std::string text = c->text;
  runTransactions(record, channel, *c, std::strtol(argv[3], nullptr, 10), text);
  std::free(record);
  std::printf("%d\n", c->received);
  return 0;
}
