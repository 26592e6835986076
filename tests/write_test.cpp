// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Writing through the record's write slot: result, whole call sequence, and the host's string
// as it was passed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/device_fixture.h"

namespace {

using fake::Call;
using fake::closed;
using fake::opened;
using fake::reads;
using fake::wrote;

// Writes through the record's writeCard slot to a fake channel and compares the result, the
// channel calls in order and the caller's string. The table's rows script the device's answers,
// and writeCalls() and failedWrite() build the call sequences they should lead to. The tests after
// the table cover refused selectors, a failed open, a retry, early terminators and null arguments.
// The device fixture supplies record_ and channel_, and replies must be queued before the write
// that reads them.
struct WriteCase {
  const char* name;
  std::int16_t track;
  std::string text;
  std::string replies;     // the device's bytes after the data, one per read
  std::int32_t exhausted;  // what read returns after them: 0, -1 or 2
  std::int16_t result;
  std::vector<Call> calls;
};

// GoogleTest finds this by argument type and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

// statusReads counts the reads after the status request: one for each byte of noise, and one for
// the answer or for the read that brings none.
std::vector<Call> writeCalls(const std::string& prefix, const std::string& data, int statusReads) {
  return {opened(),
          wrote(wire::reset),
          wrote(prefix),
          wrote(data),
          wrote(wire::writeEnd),
          wrote(wire::status),
          reads(statusReads),
          closed()};
}

// A refusal adds a second reset just before the close, hence the insertion ahead of the last call.
// Cases where the device stays silent use writeCalls() instead, with no second reset.
std::vector<Call> failedWrite(const std::string& prefix, const std::string& data, int statusReads) {
  std::vector<Call> calls = writeCalls(prefix, data, statusReads);
  calls.insert(calls.end() - 1, wrote(wire::reset));
  return calls;
}

// An answer of "p" gives 0 and "q" gives -6; other bytes are skipped, so "xA?\x1bp" takes five
// reads. No answer gives -2, selector 23 without a separator -5. With 23, the first '|' goes out
// as 'A' behind the track 2 prefix and later ones stay: "12|34|56" becomes "12A34|56". An empty
// call list means that the channel was not even opened.
const WriteCase writeCases[] = {
    {"BothTracks", 23, "123|456", "p", 0, 0, writeCalls(wire::writeTrack2, "123A456", 1)},
    {"TrackTwo", 2, "1234567890", "p", 0, 0, writeCalls(wire::writeTrack2, "1234567890", 1)},
    {"TrackThree", 3, "456", "p", 0, 0, writeCalls(wire::writeTrack3, "456", 1)},
    {"EmptyTrackTwo", 2, "", "p", 0, 0, writeCalls(wire::writeTrack2, "", 1)},
    {"EmptyTrackThree", 3, "", "p", 0, 0, writeCalls(wire::writeTrack3, "", 1)},
    {"SeparatorSentAsDataOnOneTrack", 2, "1|2", "p", 0, 0, writeCalls(wire::writeTrack2, "1|2", 1)},
    {"EmptyTrackTwoOfBoth", 23, "|456", "p", 0, 0, writeCalls(wire::writeTrack2, "A456", 1)},
    {"OnlyFirstSeparatorTranslated", 23, "12|34|56", "p", 0, 0,
     writeCalls(wire::writeTrack2, "12A34|56", 1)},
    {"StatusNoiseSkipped", 23, "1|2", "xA?\x1bp", 0, 0, writeCalls(wire::writeTrack2, "1A2", 5)},
    {"DeviceRefuses", 23, "1|2", "q", 0, -6, failedWrite(wire::writeTrack2, "1A2", 1)},
    {"DeviceRefusesAfterNoise", 3, "9", "zzq", 0, -6, failedWrite(wire::writeTrack3, "9", 3)},
    {"SilentTimeout", 2, "9", "", 0, -2, writeCalls(wire::writeTrack2, "9", 1)},
    {"SilentFailure", 23, "1|2", "x", -1, -2, writeCalls(wire::writeTrack2, "1A2", 2)},
    {"SilentWrongCount", 3, "9", "", 2, -2, writeCalls(wire::writeTrack3, "9", 1)},
    {"NoSeparator", 23, "1234", "p", 0, -5, {}},
    {"NoSeparatorInEmpty", 23, "", "p", 0, -5, {}},
    {"RefusedSelector", 22, "1|2", "p", 0, -1, {}},
};

class WriteCases : public DeviceTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteCases, ResultCallsAndStringKept) {
  const WriteCase& c = GetParam();
  channel_.reply(c.replies);
  channel_.setExhaustedResult(c.exhausted);
  // writeCard takes a writable pointer, so it works on a copy that can be compared with the
  // original afterwards.
  std::string text = c.text;

  EXPECT_EQ(record_->writeCard(record_, text.data(), c.track), c.result);
  EXPECT_EQ(channel_.calls(), c.calls);
  EXPECT_EQ(text, c.text);
}

// GoogleTest builds test names from these, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Write, WriteCases, ::testing::ValuesIn(writeCases),
                         [](const auto& test) { return std::string(test.param.name); });

class WriteRefused : public DeviceTest, public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(WriteRefused, NoChannelCallAndStringUntouched) {
  std::string text = "12|34";
  EXPECT_EQ(record_->writeCard(record_, text.data(), GetParam()), -1);
  EXPECT_EQ(channel_.calls(), std::vector<Call>{});
  EXPECT_EQ(text, "12|34");
}

// The last two are -233 and 258, whose low bytes are 23 and 2: a selector cut to eight bits would
// be taken for a valid one.
INSTANTIATE_TEST_SUITE_P(Selectors, WriteRefused,
                         ::testing::Values<std::int16_t>(0, 1, 4, 22, 32, -1, 0x7FFF, -0x8000,
                                                         23 - 0x100, 2 + 0x100));

TEST_F(DeviceTest, WriteWhenOpenRefusedLeavesStringAsItWas) {
  channel_.setOpenResult(-1);
  std::string text = "12|34";
  EXPECT_EQ(record_->writeCard(record_, text.data(), 23), -1);
  // The failed open is the only call: nothing is written, and a channel that did not open is not
  // closed.
  EXPECT_EQ(channel_.calls(), std::vector<Call>{opened()});
  EXPECT_EQ(text, "12|34");
}

// A host retries a failed write with the same string; the device must get the same data.
TEST_F(DeviceTest, RetriedWriteSendsTheSameData) {
  // One byte for each write's single status read: the first is refused, the second succeeds.
  channel_.reply("qp");
  std::string text = "12|34|56";
  EXPECT_EQ(record_->writeCard(record_, text.data(), 23), -6);
  EXPECT_EQ(record_->writeCard(record_, text.data(), 23), 0);
  // The separator must be sent as 'A' both times, which also shows that the first write did not
  // leave its translation in the string.
  std::vector<Call> calls = failedWrite(wire::writeTrack2, "12A34|56", 1);
  const std::vector<Call> retry = writeCalls(wire::writeTrack2, "12A34|56", 1);
  calls.insert(calls.end(), retry.begin(), retry.end());
  EXPECT_EQ(channel_.calls(), calls);
  EXPECT_EQ(text, "12|34|56");
}

TEST_F(DeviceTest, WriteSendsOnlyUpToTheTerminator) {
  channel_.reply("p");
  // writeCard gets no length, so the first null byte ends the data and "|9" must not be sent.
  char text[] = {'1', '|', '2', '\0', '|', '9', '\0'};
  EXPECT_EQ(record_->writeCard(record_, text, 23), 0);
  EXPECT_EQ(channel_.calls(), writeCalls(wire::writeTrack2, "1A2", 1));
  // A separator beyond the terminator does not count, so this is the missing-separator result.
  char noSeparator[] = {'1', '2', '\0', '|', '9', '\0'};
  EXPECT_EQ(record_->writeCard(record_, noSeparator, 23), -5);
}

TEST_F(DeviceTest, WriteWithNullArgumentsIsUnavailable) {
  std::string text = "1|2";
  EXPECT_EQ(record_->writeCard(record_, nullptr, 23), -1);
  EXPECT_EQ(record_->writeCard(nullptr, text.data(), 23), -1);
  // Cleared last, so the two calls above fail for their null argument alone while the record is
  // still complete.
  record_->ops = nullptr;
  EXPECT_EQ(record_->writeCard(record_, text.data(), 23), -1);
  EXPECT_EQ(channel_.calls(), std::vector<Call>{});
  EXPECT_EQ(text, "1|2");
}

}  // namespace
