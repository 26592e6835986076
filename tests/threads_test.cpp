// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Many records driven at once, each through its own emulated device: nothing the plug-in
// does through one record may reach another.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/emulated_channel.h"
#include "tests/record_source.h"

namespace {

constexpr int threadCount = 16;
constexpr int rounds = 1000;  // each a write and a read of both tracks, then of one track

// One thread's work; returns the number of transactions whose outcome was wrong.
int driveOwnRecord(TqAddDeviceFn add, int thread) {
  DeviceRecord* record = add();
  if (record == nullptr) {
    return 1;
  }
  emulated::Channel channel({}, {});
  channel.attach(*record);
  int wrong = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string track3 = std::to_string(round * threadCount + thread);
    const std::string written = std::to_string(thread) + '=' + std::to_string(round) + '|' + track3;
    std::string text = written;
    wrong += record->writeCard(record, text.data(), 23) != 0 ? 1 : 0;
    wrong += text != written ? 1 : 0;

    unsigned char buffer[200];
    const auto both = static_cast<std::int16_t>(text.size());
    wrong += record->readCard(record, buffer, 23) != both ? 1 : 0;
    wrong += std::memcmp(buffer, text.data(), text.size()) != 0 ? 1 : 0;

    const auto one = static_cast<std::int16_t>(track3.size());
    wrong += record->readCard(record, buffer, 3) != one ? 1 : 0;
    wrong += std::memcmp(buffer, track3.data(), track3.size()) != 0 ? 1 : 0;
    wrong += std::strcmp(record->getName(), "msf") != 0 ? 1 : 0;
  }
  std::free(record);
  return wrong;
}

TEST(Threads, SixteenRecordsAtOnce) {
  const TqAddDeviceFn add = source::addDevice();
  ASSERT_NE(add, nullptr);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(threadCount);
  for (int thread = 0; thread < threadCount; ++thread) {
    threads.emplace_back([&wrong, add, thread] { wrong += driveOwnRecord(add, thread); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0) << "of " << threadCount * rounds * 3 << " transactions";
}

}  // namespace
