// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A record from the source under test with a scripted channel attached, checked and freed
// after every test.
#ifndef TQ4715_TESTS_DEVICE_FIXTURE_H
#define TQ4715_TESTS_DEVICE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fake_channel.h"
#include "tests/record_source.h"

// The device's command bytes as they must appear on the channel, written out here rather
// than taken from the plug-in.
// clang-format off
namespace wire {
inline const std::string reset = "\x1b" "0";
inline const std::string readTrack2 = "\x1b" "]";
inline const std::string readTrack3 = "\x1b" "T]";
inline const std::string readBoth = "\x1b" "B]";
inline const std::string writeTrack2 = "\x1b" "t";
inline const std::string writeTrack3 = "\x1b" "tA";
inline const std::string writeEnd = "\x1d" "\x1b" "\\";
inline const std::string status = "\x1b" "j";
}  // namespace wire
// clang-format on

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TqAddDeviceFn add = source::addDevice();
    ASSERT_NE(add, nullptr);
    record_ = add();
    ASSERT_NE(record_, nullptr);
    channel_.attach(*record_);
  }

  void TearDown() override {
    EXPECT_EQ(channel_.violations(), std::vector<std::string>{});
    std::free(record_);
  }

  DeviceRecord* record_ = nullptr;
  fake::FakeChannel channel_;
};

#endif  // TQ4715_TESTS_DEVICE_FIXTURE_H
