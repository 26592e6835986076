// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Reading through the record's read slot: result, whole call sequence and buffer contents.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/device_fixture.h"

namespace {

using fake::Call;
using fake::closed;
using fake::opened;
using fake::purged;
using fake::reads;
using fake::wrote;

constexpr std::size_t hostCapacity = 200;
// None of the expected contents holds this value, so a place that still has it was not written.
constexpr unsigned char untouched = 0xEE;

// In the table below, a result of 0 or more equals the length of stored, counting a NUL put at the
// end. The negative ones are -2 for a device that falls silent, -3 for a full buffer and -4 for a
// reported failure; stored then holds what had arrived before.
struct ReadCase {
  const char* name;
  std::int16_t track;
  std::string replies;     // the device's bytes, one per read
  std::int32_t exhausted;  // what read returns after them: 0, -1 or 2
  std::int16_t result;
  std::string stored;  // the buffer's first bytes afterwards
  std::vector<Call> calls;
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// The calls of a read whose data phase took dataReads reads and status phase statusReads.
std::vector<Call> readCalls(const std::string& selection, int dataReads, int statusReads) {
  // Every byte asked for counts as a read, framing and end mark included: "\x1bs12A34?" takes 8
  // data reads and "p" one status read.
  return {opened(), wrote(wire::reset),  wrote(selection),   reads(dataReads),
          purged(), wrote(wire::status), reads(statusReads), closed()};
}

// A failure reported by the status answer adds one more reset, placed just before the close, which
// is the last call of the list.
std::vector<Call> failedAfterStatus(const std::string& selection, int dataReads, int statusReads) {
  std::vector<Call> calls = readCalls(selection, dataReads, statusReads);
  calls.insert(calls.end() - 1, wrote(wire::reset));
  return calls;
}

// A read that ends in the data phase, by silence or a full buffer, goes straight to the close with
// no purge and no status request. The read that got nothing counts too: "12" and then silence
// makes 3.
std::vector<Call> endedInData(const std::string& selection, int dataReads) {
  return {opened(), wrote(wire::reset), wrote(selection), reads(dataReads), closed()};
}

// With 199 digits stored the end mark still has a place, so this is the longest read that
// succeeds. With 200 the buffer is full and even the end mark gives -3, while framing bytes are
// still skipped.
const std::string digits199(199, '7');
const std::string digits200(200, '7');

// clang-format off
const ReadCase readCases[] = {
    {"BothTracksTranslateSeparator", 23, "\x1bs12A34?p", 0, 5, "12|34",
     readCalls(wire::readBoth, 8, 1)},
    {"TrackTwoDropsSeparator", 2, "12A34?p", 0, 4, "1234", readCalls(wire::readTrack2, 6, 1)},
    {"TrackThree", 3, "\x1bs56?p", 0, 2, "56", readCalls(wire::readTrack3, 5, 1)},
    {"FramingDroppedAnywhere", 23, "1\x1b" "2s3\x1bsA4?p", 0, 5, "123|4", readCalls(wire::readBoth, 10, 1)},
    {"EmptyData", 23, "?p", 0, 0, "", readCalls(wire::readBoth, 1, 1)},
    {"StatusNoiseSkipped", 2, "12?xA\x1bsp", 0, 2, "12", readCalls(wire::readTrack2, 3, 5)},
    {"AcceptedFailureEndsWithNul", 23, "12A\x7f?q", 0, 4, std::string("12|\0", 4),
     readCalls(wire::readBoth, 5, 1)},
    {"AcceptedFailureNulsTheLastByteWhateverItIs", 23, "1234A5678?q", 0, 9,
     std::string("1234|567\0", 9), readCalls(wire::readBoth, 10, 1)},
    {"UnreadTrackTwoFails", 23, "\x7f" "A34?q", 0, -4, "\x7f|34", failedAfterStatus(wire::readBoth, 5, 1)},
    {"FailureWithNothingStored", 23, "?q", 0, -4, "", failedAfterStatus(wire::readBoth, 1, 1)},
    {"FailureOnTrackTwo", 2, "12?q", 0, -4, "12", failedAfterStatus(wire::readTrack2, 3, 1)},
    {"FailureOnTrackThree", 3, "12A?xq", 0, -4, "12", failedAfterStatus(wire::readTrack3, 4, 2)},
    {"SilentInDataTimeout", 23, "12", 0, -2, "12", endedInData(wire::readBoth, 3)},
    {"SilentInDataFailure", 23, "12", -1, -2, "12", endedInData(wire::readBoth, 3)},
    {"SilentInDataWrongCount", 23, "12", 2, -2, "12", endedInData(wire::readBoth, 3)},
    {"SilentInStatusTimeout", 2, "12?x", 0, -2, "12", readCalls(wire::readTrack2, 3, 2)},
    {"SilentInStatusFailure", 2, "12?", -1, -2, "12", readCalls(wire::readTrack2, 3, 1)},
    {"SilentInStatusWrongCount", 2, "12?", 2, -2, "12", readCalls(wire::readTrack2, 3, 1)},
    {"FullestRead", 23, digits199 + "?p", 0, 199, digits199, readCalls(wire::readBoth, 200, 1)},
    {"DataByteNeedsAPlace", 2, digits200 + "8?p", 0, -3, digits200,
     endedInData(wire::readTrack2, 201)},
    {"EndOfDataNeedsAPlace", 23, digits200 + "?p", 0, -3, digits200,
     endedInData(wire::readBoth, 201)},
    {"SeparatorNeedsAPlace", 23, digits200 + "A", 0, -3, digits200,
     endedInData(wire::readBoth, 201)},
    {"FramingFreeWhenFull", 23, digits200 + "\x1bs\x1bs?", 0, -3, digits200,
     endedInData(wire::readBoth, 205)},
    {"FramingFreeBeforeFull", 2, digits199 + "\x1bsA\x1bs?p", 0, 199, digits199,
     readCalls(wire::readTrack2, 205, 1)},
};
// clang-format on

class ReadCases : public DeviceTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadCases, ResultCallsAndBuffer) {
  const ReadCase& c = GetParam();
  channel_.reply(c.replies);
  // Whether the exhausted channel returns 0, -1 or 2, a one-byte read did not get its byte, and
  // the expected result is -2 for all three.
  channel_.setExhaustedResult(c.exhausted);
  // The 16 places beyond the host's capacity let an overrun show up as a changed byte instead of
  // damaging other memory.
  std::array<unsigned char, hostCapacity + 16> buffer{};
  buffer.fill(untouched);

  const std::int16_t result = record_->readCard(record_, buffer.data(), c.track);

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(channel_.calls(), c.calls);
  // The length comes from the expected text, not from a terminator, so a NUL stored as the last
  // byte is compared as well.
  const std::string stored(buffer.begin(), buffer.begin() + c.stored.size());
  EXPECT_EQ(stored, c.stored);
  // Nothing may be written after the stored bytes, not even a closing NUL: after "12|34" place 5
  // must still be untouched.
  for (std::size_t place = c.stored.size(); place < buffer.size(); ++place) {
    ASSERT_EQ(buffer[place], untouched) << "place " << place << " was written";
  }
}

// The case names become parts of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Read, ReadCases, ::testing::ValuesIn(readCases),
                         [](const auto& test) { return std::string(test.param.name); });

class ReadRefused : public DeviceTest, public ::testing::WithParamInterface<std::int16_t> {};

// A selector that is not known has to be refused before the channel is opened, hence the empty
// call list.
TEST_P(ReadRefused, NoChannelCallAndBufferUntouched) {
  std::array<unsigned char, hostCapacity> buffer{};
  buffer.fill(untouched);
  EXPECT_EQ(record_->readCard(record_, buffer.data(), GetParam()), -1);
  EXPECT_EQ(channel_.calls(), std::vector<Call>{});
  for (const unsigned char byte : buffer) {
    ASSERT_EQ(byte, untouched);
  }
}

// The last two, -233 and 258, have the same low byte as the valid 23 and 2, so a selector cut down
// to one byte would be taken by mistake. 0x7FFF and -0x8000 are the ends of the 16-bit range.
INSTANTIATE_TEST_SUITE_P(Selectors, ReadRefused,
                         ::testing::Values<std::int16_t>(0, 1, 4, 22, 32, -1, 0x7FFF, -0x8000,
                                                         23 - 0x100, 2 + 0x100));

TEST_F(DeviceTest, ReadWhenOpenRefusedCallsNothingElse) {
  channel_.setOpenResult(-1);
  // An answer is ready, so a read that went on after the refused open would show up in the calls
  // and in the buffer.
  channel_.reply("12?p");
  std::array<unsigned char, hostCapacity> buffer{};
  buffer.fill(untouched);
  EXPECT_EQ(record_->readCard(record_, buffer.data(), 23), -1);
  // An open that failed is not followed by a close.
  EXPECT_EQ(channel_.calls(), std::vector<Call>{opened()});
  EXPECT_EQ(buffer[0], untouched);
}

TEST_F(DeviceTest, ReadGoesOnForAnyOpenResultNotNegative) {
  // Only the sign of the open result counts; 7 must do as well as 0.
  channel_.setOpenResult(7);
  channel_.reply("9?p");
  std::array<unsigned char, hostCapacity> buffer{};
  EXPECT_EQ(record_->readCard(record_, buffer.data(), 2), 1);
  EXPECT_EQ(channel_.calls(), readCalls(wire::readTrack2, 2, 1));
}

TEST_F(DeviceTest, ReadWithNullArgumentsIsUnavailable) {
  std::array<unsigned char, hostCapacity> buffer{};
  EXPECT_EQ(record_->readCard(record_, nullptr, 23), -1);
  EXPECT_EQ(record_->readCard(nullptr, buffer.data(), 23), -1);
  // This comes last because the record stays without its ops: the two checks above must each fail
  // through their own null argument alone.
  record_->ops = nullptr;
  EXPECT_EQ(record_->readCard(record_, buffer.data(), 23), -1);
  EXPECT_EQ(channel_.calls(), std::vector<Call>{});
}

// The replies queue up, and each read takes only its own: 6 data reads and a status, then 1 and 1.
// The second transaction repeats the open, reset and close in full and returns 0, so no count is
// carried over from the first.
TEST_F(DeviceTest, EveryReadIsAFreshTransaction) {
  channel_.reply("12A34?p");
  channel_.reply("?p");
  std::array<unsigned char, hostCapacity> buffer{};
  EXPECT_EQ(record_->readCard(record_, buffer.data(), 23), 5);
  EXPECT_EQ(record_->readCard(record_, buffer.data(), 23), 0);
  std::vector<Call> both = readCalls(wire::readBoth, 6, 1);
  const std::vector<Call> second = readCalls(wire::readBoth, 1, 1);
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(channel_.calls(), both);
}

}  // namespace
