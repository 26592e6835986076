// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What the figures rest on: the floor makes the plug-in's very calls, and a transaction
// allocates nothing (every allocation in the process is counted, the module's included).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/array_channel.h"
#include "bench/cases.h"
#include "tests/fake_channel.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void count() {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

// The C library's allocator under its own names, behind counting wrappers that this program
// exports, so the loaded module's calls come here too.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) noexcept {
  count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count_, std::size_t size) noexcept {
  count();
  return __libc_calloc(count_, size);
}
void* realloc(void* block, std::size_t size) noexcept {
  count();
  return __libc_realloc(block, size);
}
}

namespace {

// A call sequence without the bytes written: the floor sends the host's string as it stands.
std::vector<std::string> shape(const std::vector<fake::Call>& calls) {
  std::vector<std::string> shapes;
  shapes.reserve(calls.size());
  for (const fake::Call& call : calls) {
    shapes.push_back(std::to_string(static_cast<int>(call.op)) + ":" +
                     std::to_string(call.bytes.size()) + ":" + std::to_string(call.reads));
  }
  return shapes;
}

TEST(Floor, MakesThePluginsCalls) {
  const TqAddDeviceFn add = bench::loadModule();
  for (const bench::Case& c : bench::cases()) {
    DeviceRecord* record = add();
    fake::FakeChannel byPlugin;
    byPlugin.attach(*record);
    byPlugin.reply(c.replies);
    unsigned char buffer[200];
    std::string text = c.text;
    EXPECT_EQ(bench::runPlugin(*record, c, buffer, text), c.expected) << c.name;

    fake::FakeChannel byFloor;
    DeviceRecord scratch{};
    byFloor.attach(scratch);
    byFloor.reply(c.replies);
    bench::runFloor(*scratch.ops, scratch.channel, c, text);
    EXPECT_EQ(shape(byFloor.calls()), shape(byPlugin.calls())) << c.name;
    std::free(record);
  }
}

TEST(Allocation, OnlyTheRecord) {
  const TqAddDeviceFn add = bench::loadModule();
  counting = true;
  DeviceRecord* record = add();
  counting = false;
  EXPECT_EQ(allocations.exchange(0), 1) << "addDevice allocates its record, once";

  unsigned char buffer[200];
  for (const bench::Case& c : bench::cases()) {
    bench::ArrayChannel channel(c.replies);
    channel.attach(*record);
    std::string text = c.text;
    counting = true;
    for (int i = 0; i < 1000; ++i) {
      bench::runPlugin(*record, c, buffer, text);
    }
    counting = false;
    EXPECT_EQ(allocations.exchange(0), 0) << c.name;
  }
  std::free(record);
}

}  // namespace
