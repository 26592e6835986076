// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The emulated device inside the program (Windows' --emulate), driven by the plug-in through
// a channel that does what a host's serial channel does on it: flush at open, wait for bytes
// within the plug-in's timeout. The same device as on a pseudo-terminal: its card, its
// faults, its swipe delay and its pace.
#include "emulator/in_process_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/channel_table.h"
#include "tests/record_source.h"

namespace {

using Clock = std::chrono::steady_clock;

// The plug-in's timeout unit, in milliseconds: it passes 10, a tenth of a second here.
constexpr int unitMs = 10;

class Channel {
 public:
  explicit Channel(emulator::InProcessDevice& device) : device_(device) {}
  std::int32_t open(std::int32_t /*mode*/) {
    device_.discardInput();
    return 0;
  }
  static std::int32_t close() { return 0; }
  std::int32_t read(void* bytes, std::int32_t count, std::int32_t timeout) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeout * unitMs);
    return static_cast<std::int32_t>(
        device_.receive(bytes, static_cast<std::size_t>(count), until));
  }
  std::int32_t write(const void* bytes, std::int32_t count) {
    return static_cast<std::int32_t>(device_.send(bytes, static_cast<std::size_t>(count)));
  }
  std::int32_t purge() {
    device_.discardInput();
    return 0;
  }

 private:
  emulator::InProcessDevice& device_;
};

struct Case {
  const char* name;
  emulator::DeviceOptions options;
  int paceBaud;
  const char* write;     // written to both tracks first, unless null
  std::int16_t written;  // the write's result
  std::int16_t track;    // then read
  std::int16_t read;     // its result
  std::string data;      // and what it gave
  int leastMs;           // the least the read may take
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

emulator::DeviceOptions card(const char* text) {
  emulator::DeviceOptions options;
  options.card = text;
  options.seed = 1;
  return options;
}

emulator::DeviceOptions with(emulator::DeviceOptions options,
                             void (*change)(emulator::DeviceOptions&)) {
  change(options);
  return options;
}

const Case cases[] = {
    {"WrittenCardReadsBack", card("1|2"), 0, "12345|678", 0, 23, 9, "12345|678", 0},
    {"CardAsGiven", card("4000|55"), 0, nullptr, 0, 2, 4, "4000", 0},
    {"NoCardTimesOut", with(card("1|2"), [](auto& o) { o.noCard = true; }), 0, nullptr, 0, 23, -2,
     "", 90},
    {"FailedWriteKeepsTheCard", with(card("1|2"), [](auto& o) { o.failWrites = true; }), 0, "9|9",
     -6, 23, 3, "1|2", 0},
    {"UnreadableTrack", with(card("1|2"), [](auto& o) { o.unreadableTrack = 3; }), 0, nullptr, 0, 3,
     -4, "", 0},
    {"WeakWriteAnswersOkButReadsOtherwise", with(card("1|2"), [](auto& o) { o.weakWrites = 1; }), 0,
     "77|88", 0, 23, 4, std::string("77|\0", 4), 0},
    {"SwipeDelayHoldsTheAnswer", with(card("1|2"), [](auto& o) { o.swipeDelaySeconds = 0.08; }), 0,
     nullptr, 0, 2, 1, "1", 80},
    // 1 + 3 + 1 bytes out, 2 + 1 + 1 + 1 + 2 + 1 + 1 + 1 back, 10 bit times each at 1200 baud.
    {"PacedAtTheLineRate", card("1|2"), 1200, nullptr, 0, 23, 3, "1|2", 90},
};

class InProcessDevice : public ::testing::TestWithParam<Case> {};

TEST_P(InProcessDevice, AnswersThePlugIn) {
  const Case& c = GetParam();
  emulator::InProcessDevice device(emulator::cardFromText(c.options.card),
                                   emulator::behaviourOf(c.options), c.paceBaud);
  Channel channel(device);
  const TqAddDeviceFn add = source::addDevice();
  ASSERT_NE(add, nullptr);
  DeviceRecord* record = add();
  ASSERT_NE(record, nullptr);
  session::attach(channel, *record);
  if (c.write != nullptr) {
    std::string text = c.write;
    EXPECT_EQ(record->writeCard(record, text.data(), 23), c.written);
  }
  unsigned char buffer[200] = {};
  const auto from = Clock::now();
  const std::int16_t result = record->readCard(record, buffer, c.track);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
  EXPECT_EQ(result, c.read);
  if (result > 0) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(result)),
              c.data);
  }
  EXPECT_GE(took.count(), c.leastMs);
  std::free(record);
}

INSTANTIATE_TEST_SUITE_P(Cases, InProcessDevice, ::testing::ValuesIn(cases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
