// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The masking of card data: which bytes of a conversation are data, told from the
// conversation alone, and what a data byte becomes.
#include "capture/redaction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// One side's bytes in a conversation, and what they must become; or a read that got nothing.
struct Turn {
  enum class From : std::uint8_t { host, device, nothing };
  From from;
  std::string bytes;
  std::string masked;
};

Turn host(std::string bytes, std::string masked) {
  return {Turn::From::host, std::move(bytes), std::move(masked)};
}
Turn host(const std::string& same) { return host(same, same); }
Turn device(std::string bytes, std::string masked) {
  return {Turn::From::device, std::move(bytes), std::move(masked)};
}
Turn device(const std::string& same) { return device(same, same); }
Turn nothingCame() { return {Turn::From::nothing, "", ""}; }

// What the redactor makes of the turn's bytes.
std::string passed(capture::Redactor& redactor, const Turn& turn) {
  switch (turn.from) {
    case Turn::From::host:
      return redactor.fromHost(turn.bytes);
    case Turn::From::device:
      return redactor.fromDevice(turn.bytes);
    case Turn::From::nothing:
      redactor.nothingCame();
      break;
  }
  return "";
}

struct Conversation {
  const char* name;
  std::vector<Turn> turns;
};

void PrintTo(const Conversation& c, std::ostream* out) { *out << c.name; }

// clang-format off
// The commands, spelled as they go on the line.
const std::string reset = "\x1b" "0";
const std::string readTrack2 = "\x1b" "]";
const std::string readTrack3 = "\x1b" "T]";
const std::string readBoth = "\x1b" "B]";
const std::string writeTrack2 = "\x1b" "t";
const std::string writeTrack3 = "\x1b" "tA";
const std::string writeEnd = "\x1d\x1b\\";
const std::string status = "\x1b" "j";

const Conversation conversations[] = {
    {"ReadBoth", {host(reset), host(readBoth), device("\x1bs", "\x1bs"), device("4711=2512"
     "A0815", "0000=0000A0000"), device("?"), host(status), device("p")}},
    {"ReadTrackTwoByteByByte", {host(readTrack2), device("\x1b"), device("s"), device("9", "0"),
     device("?"), device("9", "0"), host(status), device("p")}},
    {"ReadTrackThreeLetters", {host(readTrack3), device("\x1bsk9Qz;?", "\x1bsX0XX;?")}},
    {"StatusLettersAmidTheDataAreData", {host(readTrack2), device("\x1bspq?", "\x1bsXX?"),
     host(status), device("q")}},
    {"UnreadableTrackKept", {host(readBoth), device("\x1bs12A\x7f?", "\x1bs00A\x7f?")}},
    {"OtherBytesKept", {host(readTrack2), device("\x1bs1=:<>\x80\xff\x01?",
     "\x1bs0=:<>\x80\xff\x01?")}},
    // Noise is skipped by the host whatever it holds: masked, it could be data in flight.
    {"StatusNoiseMasked", {host(status), device("x5\x1bz", "X0\x1bX"), device("p")}},
    // The rest of an answer can still come after the host's next command: it stays data
    // until its end mark, and a status answer cannot be told from it meanwhile.
    {"AnswerCutShortByAResetStaysData", {host(readBoth), device("\x1bs12", "\x1bs00"),
     host(reset), device("34?", "00?"), host(readTrack2), device("\x1bs56?", "\x1bs00?")}},
    {"AnswerCutShortByACommandStaysData", {host(readTrack2), device("\x1bs1", "\x1bs0"),
     host(status), device("7p", "0X"), device("?p", "?p")}},
    {"AnswersStayDataUntilEachHasEnded", {host(readTrack2), device("\x1bs1", "\x1bs0"),
     host(reset + readTrack2), device("2?\x1bs3?", "0?\x1bs0?"), host(status), device("p")}},
    // A read that gets nothing in its time: the device owes no answer any more.
    {"NothingCameEndsTheAnswersDue", {host(reset + readBoth), nothingCame(), host(reset +
     writeTrack2 + "1" + writeEnd + status, reset + writeTrack2 + "0" + writeEnd + status),
     device("p")}},
    {"DeviceBytesOutOfPlaceMasked", {device("12pq", "00XX"), host(reset), device("9p", "0X")}},
    {"StatusAnsweredOnce", {host(status), device("q"), device("p", "X")}},
    {"WriteTrackTwo", {host(reset), host(writeTrack2), host("1234567890", "0000000000"),
     host(writeEnd), host(status), device("p")}},
    {"WriteTrackThree", {host(writeTrack3), host("99Z", "00X"), host(writeEnd)}},
    {"WriteBothKeepsTheBreak", {host(writeTrack2 + "12A34" + writeEnd + status,
     writeTrack2 + "00A00" + writeEnd + status)}},
    {"WriteSplitAnywhere", {host("\x1b"), host("t1", "t0"), host("2\x1d", "0\x1d"),
     host("\x1b"), host("\\\x1bj")}},
    {"EndOfDataNeedsAllThree", {host(writeTrack2 + "1\x1d" "2\\3" + writeEnd + "5",
     writeTrack2 + "0\x1d" "0\\0" + writeEnd + "0")}},
    // A command amid the text ends the device's write, and what it asks for is answered; the
    // text, commands and all, runs to its end mark.
    {"StatusAmidTextAnswered", {host(writeTrack2 + "12" + status, writeTrack2 + "00\x1bX"),
     device("q"), host(readTrack2), device("\x1bs4929?", "\x1bs0000?")}},
    {"ResetAmidText", {host(writeTrack2 + "12" + reset + "34", writeTrack2 + "00" + reset +
     "00"), host(readTrack2), device("\x1bs8?", "\x1bs0?")}},
    {"StrayHostBytesMasked", {host("12ab", "00XX"), host(status), device("p")}},
    {"ReadSelectionBroken", {host("\x1bT7", "\x1bT0"), device("5", "0")}},
    // --raw text can hold the device's own framing: what follows an ESC amid the text may be
    // the text's, and a byte after an ESC that starts no command is data out of place.
    {"ByteAfterAnEscapeAmidTextMasked", {host(writeTrack2 + "\x1b" "4\x1b" "9" + writeEnd +
     status, writeTrack2 + "\x1b" "0\x1b" "0" + writeEnd + status), device("q")}},
    {"CommandAmidTextMaskedAndTaken", {host(writeTrack2 + "\x1bT]", writeTrack2 + "\x1bX]"),
     device("\x1bs49?", "\x1bs00?"), host(writeTrack2 + "1\x1b\x1bt5\x1bj",
     "\x1bX0\x1b\x1bX0\x1bX"), device("q"), host(writeEnd + status), device("p")}},
    {"BytesAfterCommandsAmidTextMasked", {host(writeTrack2 + "7\x1b" "B]\x1bj\x1bT]9" +
     writeEnd, writeTrack2 + "0\x1bX]\x1bX\x1bX]0" + writeEnd), device("\x1bs12?", "\x1bs00?"),
     device("q", "X"), device("\x1bs3?", "\x1bs0?"), device("q")}},
    {"ReadAmidTextMasksItsAnswer", {host(reset + writeTrack2 + "\x1b]8888" + writeEnd + status,
     reset + writeTrack2 + "\x1b]0000" + writeEnd + status), device("\x1bs4929123456789=25",
     "\x1bs0000000000000=00"), device("q", "X")}},
    {"UnknownCommandsMasked", {host("\x1b" "5\x1bk\x1b\x1b" "7", "\x1b" "0\x1bX\x1b\x1b" "0")}},
};
// clang-format on

class Conversations : public ::testing::TestWithParam<Conversation> {};

TEST_P(Conversations, DataMaskedAndEverythingElseKept) {
  capture::Redactor redactor;
  for (const Turn& turn : GetParam().turns) {
    EXPECT_EQ(passed(redactor, turn), turn.masked)
        << (turn.from == Turn::From::host ? "host " : "device ") << turn.bytes;
  }
}

// A replay sees the host's side alone: what the host's bytes become cannot depend on the
// device's, nor on how the bytes are cut into writes.
TEST_P(Conversations, HostSideAloneMasksTheSame) {
  capture::Redactor both;
  capture::Redactor alone;
  capture::Redactor bytewise;
  for (const Turn& turn : GetParam().turns) {
    if (turn.from != Turn::From::host) {
      passed(both, turn);
      continue;
    }
    std::string byByte;
    for (const char byte : turn.bytes) {
      byByte += bytewise.fromHost(byte);
    }
    const std::string masked = both.fromHost(turn.bytes);
    EXPECT_EQ(alone.fromHost(turn.bytes), masked) << turn.bytes;
    EXPECT_EQ(byByte, masked) << turn.bytes;
  }
}

INSTANTIATE_TEST_SUITE_P(Redaction, Conversations, ::testing::ValuesIn(conversations),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Redaction, EveryByteOfData) {
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    char expected = byte;
    if (value >= '0' && value <= '9') {
      expected = '0';
    } else if (((value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z')) && value != 's' &&
               value != 'A') {
      expected = 'X';
    }
    EXPECT_EQ(capture::masked(byte), expected) << "byte " << value;
  }
  EXPECT_EQ(capture::masked(std::string_view("1234|5678")), "0000|0000");
}

}  // namespace
