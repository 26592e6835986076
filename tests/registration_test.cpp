// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The record as addDevice hands it out, the name slot, and records kept apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/device_fixture.h"

namespace {

struct Records {
  DeviceRecord* first;
  DeviceRecord* second;
  Records() : first(source::addDevice()()), second(source::addDevice()()) {}
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;
  ~Records() {
    std::free(first);
    std::free(second);
  }
};

void* slot(const DeviceRecord* record, std::size_t index) {
  void* value = nullptr;
  std::memcpy(static_cast<void*>(&value),
              reinterpret_cast<const char*>(record) + index * sizeof(void*), sizeof value);
  return value;
}

TEST(Registration, EachCallGivesANewRecordWithTheSameFunctions) {
  ASSERT_NE(source::addDevice(), nullptr);
  const Records records;
  ASSERT_NE(records.first, nullptr);
  ASSERT_NE(records.second, nullptr);
  EXPECT_NE(records.first, records.second);
  EXPECT_EQ(records.first->getName, records.second->getName);
  EXPECT_EQ(records.first->readCard, records.second->readCard);
  EXPECT_EQ(records.first->writeCard, records.second->writeCard);
  for (std::size_t index = 0; index < 15; ++index) {
    const bool plugins = index == 7 || index == 13 || index == 14;
    EXPECT_EQ(slot(records.first, index) != nullptr, plugins) << "slot " << index;
  }
}

// Called before slots 1 and 8 are filled, through either record, and with arguments the
// host may pass: the caller cleans up, so they are simply ignored.
TEST(Registration, NameIsTheSameStaticString) {
  ASSERT_NE(source::addDevice(), nullptr);
  const Records records;
  const char* name = records.first->getName();
  EXPECT_STREQ(name, "msf");
  EXPECT_EQ(std::strlen(name), 3U);
  EXPECT_EQ(records.second->getName(), name);
  using NameWithArguments = const char*(TQ_ABI*)(DeviceRecord*, int, int);
  // Through void(*)(), the one function type every other may be cast to and from.
  using AnyFunction = void (*)();
  const auto withArguments =
      reinterpret_cast<NameWithArguments>(reinterpret_cast<AnyFunction>(records.first->getName));
  EXPECT_EQ(withArguments(records.first, 1, 2), name);
}

TEST(Registration, RecordsDoNotShareAChannel) {
  ASSERT_NE(source::addDevice(), nullptr);
  const Records records;
  fake::FakeChannel first;
  fake::FakeChannel second;
  first.attach(*records.first);
  second.attach(*records.second);
  first.reply("1?p");
  std::array<unsigned char, 200> buffer{};
  EXPECT_EQ(records.first->readCard(records.first, buffer.data(), 2), 1);
  EXPECT_EQ(second.calls(), std::vector<fake::Call>{});
  EXPECT_EQ(records.second->channel, second.handle());
}

// The byte offsets a host of each pointer width is written against: slots 1, 7, 8, 13 and 14,
// and the record's size (60 bytes on i386, armhf and 32-bit Windows; 120 on x86-64, aarch64).
struct HostLayout {
  std::size_t pointer;
  std::vector<std::size_t> offsets;
  std::size_t opsSize;
};
const std::array<HostLayout, 2> hostLayouts = {
    {{4, {4, 28, 32, 52, 56, 60}, 20}, {8, {8, 56, 64, 104, 112, 120}, 40}}};

// A host built by another compiler knows the record only as byte offsets: fill the slots it
// writes by offset, call the ones the plug-in wrote by offset, and the plug-in must agree.
TEST(Layout, SlotsAtTheHostsByteOffsets) {
  const std::size_t pointer = sizeof(void*);
  const auto* layout =
      std::find_if(hostLayouts.begin(), hostLayouts.end(),
                   [&](const HostLayout& each) { return each.pointer == pointer; });
  ASSERT_NE(layout, hostLayouts.end()) << "no layout for " << pointer << "-byte pointers";
  const std::vector<std::size_t>& offsets = layout->offsets;
  EXPECT_EQ(sizeof(DeviceRecord), offsets[5]);
  EXPECT_EQ(sizeof(ChannelOps), layout->opsSize);

  ASSERT_NE(source::addDevice(), nullptr);
  const Records records;
  auto* bytes = reinterpret_cast<unsigned char*>(records.first);
  fake::FakeChannel channel;
  DeviceRecord scratch{};
  channel.attach(scratch);
  std::memcpy(bytes + offsets[0], static_cast<const void*>(&scratch.channel), pointer);
  std::memcpy(bytes + offsets[2], static_cast<const void*>(&scratch.ops), pointer);
  channel.reply("1A2?p");

  TqReadCardFn read = nullptr;
  std::memcpy(static_cast<void*>(&read), bytes + offsets[3], pointer);
  std::array<unsigned char, 200> buffer{};
  EXPECT_EQ(read(records.first, buffer.data(), 23), 3);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "1|2");

  TqWriteCardFn write = nullptr;
  std::memcpy(static_cast<void*>(&write), bytes + offsets[4], pointer);
  channel.reply("p");
  std::string text = "3|4";
  EXPECT_EQ(write(records.first, text.data(), 23), 0);

  TqGetNameFn name = nullptr;
  std::memcpy(static_cast<void*>(&name), bytes + offsets[1], pointer);
  EXPECT_STREQ(name(), "msf");
  EXPECT_EQ(channel.violations(), std::vector<std::string>{});
}

}  // namespace
