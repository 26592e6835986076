// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The capture file: every call survives a write and a read back, and every kind of broken
// line is refused with its line number and what is wrong with it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "capture/capture_file.h"

namespace {

const std::string header =
    R"({"format":"tq4715-capture","version":1,"program":"msf-host","programVersion":"1.0.0",)"
    R"("plugin":"p.so","port":"/dev/ttyS0","baud":9600,"timeoutUnitMs":1000})"
    "\n";

// Parses text held in memory through the stream reader, so errors begin at "line N:" with no path
// before them; readCaptureFile puts the path in front.
bool read(const std::string& text, capture::Capture& capture, std::string& error) {
  std::istringstream in(text);
  return capture::readCapture(in, capture, error);
}

// Every call gets the same time. Only a read gets a count and a timeout: the line of a write has
// no place for them, so values set there would be lost on the way back and the round trip would
// fail.
capture::Call made(capture::Op op, std::int32_t result, std::string bytes = {}) {
  capture::Call call;
  call.us = 1234567;
  call.op = op;
  call.result = result;
  call.bytes = std::move(bytes);
  if (op == capture::Op::read) {
    call.count = 1;
    call.timeout = 10;
  }
  return call;
}

TEST(CaptureFormat, EveryCallReadsBackAsWritten) {
  // The literals need care: "\x1b" is kept apart from "B]" because B is a hex digit and would be
  // taken into the escape, and "\x00\xff" is given its length because the string would otherwise
  // end at the zero byte. Reads appear with each kind of result: a byte (1), nothing (0) and a
  // failure (-1), the last two without bytes.
  const capture::Call calls[] = {
      made(capture::Op::open, -1),
      made(capture::Op::close, 0),
      made(capture::Op::purge, 0),
      made(capture::Op::write, 3,
           "\x1b"
           "B]"),
      made(capture::Op::write, 0, ""),
      made(capture::Op::write, 2, std::string("\x00\xff", 2)),
      made(capture::Op::read, 1, "?"),
      made(capture::Op::read, 0),
      made(capture::Op::read, -1),
  };
  for (const capture::Call& call : calls) {
    const std::string line = capture::callLine(call);
    // A new object for each call, so a field the parser forgot to set can't pass by holding the
    // value of the call before.
    capture::Call back;
    // parseCall returns the error text, and an empty one means success. After a failure the fields
    // mean nothing, so the test stops here.
    ASSERT_EQ(capture::parseCall(line, back), "") << line;
    EXPECT_EQ(back.us, call.us) << line;
    EXPECT_EQ(back.op, call.op) << line;
    EXPECT_EQ(back.result, call.result) << line;
    EXPECT_EQ(back.bytes, call.bytes) << line;
    EXPECT_EQ(back.count, call.count) << line;
    EXPECT_EQ(back.timeout, call.timeout) << line;
  }
}

// Pins the exact text, which a round trip can't: a key renamed in both writer and parser would
// still read back. Bytes are lower-case hex pairs with one space between; a write holds them under
// "bytes", a read under "got".
TEST(CaptureFormat, LinesAreReadable) {
  EXPECT_EQ(capture::callLine(made(capture::Op::write, 3,
                                   "\x1b"
                                   "B]")),
            R"({"us":1234567,"op":"write","bytes":"1b 42 5d","result":3})");
  EXPECT_EQ(capture::callLine(made(capture::Op::read, 1, "p")),
            R"({"us":1234567,"op":"read","count":1,"timeout":10,"got":"70","result":1})");
  // A read that got nothing has no "got" key at all, rather than an empty one.
  EXPECT_EQ(capture::callLine(made(capture::Op::read, 0)),
            R"({"us":1234567,"op":"read","count":1,"timeout":10,"result":0})");
}

TEST(CaptureFormat, HeaderReadsBackAsWritten) {
  // The values are given by position and differ from one another, so two fields swapped in writing
  // or parsing show up below. The redacted flag is left at its default, which must come back
  // false.
  const capture::Header written{
      capture::formatVersion, "msf-host", "1.2.0-dev", "/x/Tq4715.so", "/dev/pts/3", 19200, 5};
  capture::Header back;
  ASSERT_EQ(capture::parseHeader(capture::headerLine(written), back), "");
  EXPECT_EQ(back.program, "msf-host");
  EXPECT_EQ(back.programVersion, "1.2.0-dev");
  EXPECT_EQ(back.plugin, "/x/Tq4715.so");
  EXPECT_EQ(back.port, "/dev/pts/3");
  EXPECT_EQ(back.baud, 19200);
  EXPECT_EQ(back.timeoutUnitMs, 5);
  EXPECT_FALSE(back.redacted);
}

// The key says whether the card data is masked; a file from 1.0.0, without it, is clear.
TEST(CaptureFormat, RedactedKey) {
  capture::Header written;
  written.redacted = true;
  const std::string line = capture::headerLine(written);
  EXPECT_NE(line.find(R"("redacted":true)"), std::string::npos) << line;
  capture::Header back;
  ASSERT_EQ(capture::parseHeader(line, back), "");
  EXPECT_TRUE(back.redacted);
  // Reuses the object that was just parsed as redacted: a missing key has to set the flag to
  // false, not leave the true from before.
  ASSERT_EQ(capture::parseHeader(header, back), "");
  EXPECT_FALSE(back.redacted);
}

// A single space may stand between two pairs and nowhere else: "1B 4a5d" gives the three bytes 1b
// 4a 5d. The refused texts have half a pair, a character that is not a hex digit, or a space
// doubled, leading or trailing.
TEST(CaptureFormat, HexInEitherCaseWithOrWithoutSpaces) {
  std::string bytes;
  ASSERT_TRUE(capture::fromHex("1B 4a5d", bytes));
  EXPECT_EQ(bytes, "\x1bJ]");
  for (const char* bad : {"1", "1b 4", "1g", "1b  42", " 1b", "1b ", "0x1b", "1b,42"}) {
    EXPECT_FALSE(capture::fromHex(bad, bytes)) << bad;
  }
}

// One refused file. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct Broken {
  const char* name;
  std::string text;
  std::string error;  // the whole message
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Broken;
// without it a failing case would be printed as raw bytes.
void PrintTo(const Broken& c, std::ostream* out) { *out << c.name; }

const std::string open = R"({"us":1,"op":"open","mode":0,"result":0})"
                         "\n";

// clang-format off
const Broken brokenFiles[] = {
    {"Empty", "", "line 1: the file holds no header line"},
    {"NoHeader", open, "line 1: not a capture: the first line must say \"format\": \"tq4715-capture\""},
    {"NewerVersion", R"({"format":"tq4715-capture","version":2})" "\n",
     "line 1: format version 2 is not one this program reads (1 or older)"},
    {"HeaderField", R"({"format":"tq4715-capture","version":1,"program":"h","programVersion":"1",)"
     R"("plugin":"p","port":"x","baud":"fast","timeoutUnitMs":1})" "\n",
     "line 1: \"baud\" is not an integer from -2147483648 to 2147483647"},
    {"RedactedNotABoolean", R"({"format":"tq4715-capture","version":1,"program":"h","programVersion":"1",)"
     R"("plugin":"p","port":"x","baud":1,"timeoutUnitMs":1,"redacted":"yes"})" "\n",
     "line 1: \"redacted\" is not true or false"},
    {"BadJson", header + open + "{\"us\":2,\"op\":\"close\"\n" + open,
     "line 3: not valid JSON (at character 21)"},
    {"NotAnObject", header + "[1,2]\n", "line 2: not a JSON object"},
    {"UnknownOperation", header + R"({"us":1,"op":"flush","result":0})" "\n",
     "line 2: unknown operation \"flush\" (open, close, read, write or purge)"},
    {"BadHex", header + open + R"({"us":2,"op":"write","bytes":"1b 3g","result":2})" "\n",
     "line 3: \"bytes\" is not bytes in hex: \"3g\" at character 4"},
    // Only the pair at fault is quoted: the rest of a clear capture's bytes may be card data.
    {"BadHexAmidData", header + open + R"({"us":2,"op":"write","bytes":"34 31 31 3g 31 31 3d 32 35","result":9})" "\n",
     "line 3: \"bytes\" is not bytes in hex: \"3g\" at character 10"},
    {"BadHexAtTheEnd", header + open + R"({"us":2,"op":"write","bytes":"34 31 31 3","result":4})" "\n",
     "line 3: \"bytes\" is not bytes in hex: \"3\" at character 10"},
    {"BadHexInRead", header + R"({"us":2,"op":"read","count":1,"timeout":10,"got":"7","result":1})" "\n",
     "line 2: \"got\" is not bytes in hex: \"7\" at character 1"},
    {"ReadWithoutItsByte", header + R"({"us":2,"op":"read","count":1,"timeout":10,"result":1})" "\n",
     "line 2: \"got\" holds 0 bytes but \"result\" 1 means 1"},
    {"ByteOnAFailedRead", header + R"({"us":2,"op":"read","count":1,"timeout":10,"got":"70","result":0})" "\n",
     "line 2: \"got\" holds 1 byte but \"result\" 0 means 0"},
    {"MissingField", header + R"({"us":2,"op":"read","timeout":10,"result":0})" "\n",
     "line 2: \"count\" is missing"},
    {"MissingTime", header + R"({"op":"close","result":0})" "\n", "line 2: \"us\" is missing"},
    {"NegativeTime", header + R"({"us":-5,"op":"close","result":0})" "\n",
     "line 2: \"us\" is not an integer from 0 to 1000000000000000"},
    // A time the replay's clock could not count to.
    {"TimeBeyondTheClock", header + R"({"us":9223372036854775807,"op":"close","result":0})" "\n",
     "line 2: \"us\" is not an integer from 0 to 1000000000000000"},
    {"ResultTooLarge", header + R"({"us":5,"op":"close","result":4294967296})" "\n",
     "line 2: \"result\" is not an integer from -2147483648 to 2147483647"},
    {"LineNumberCountsBlankLines", header + "\n" + open + "\n" + R"({"us":5,"op":"close"})" "\n",
     "line 5: \"result\" is missing"},
};
// clang-format on

class BrokenFiles : public ::testing::TestWithParam<Broken> {};

// Compares the whole message, so wording and positions are fixed too. Characters count from 1: in
// "1b 3g" the pair "3g" starts at character 4. The unfinished object in BadJson is 20 characters
// long, so its error is at character 21, just past the end.
TEST_P(BrokenFiles, RefusedWithTheLine) {
  capture::Capture capture;
  std::string error;
  EXPECT_FALSE(read(GetParam().text, capture, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Capture, BrokenFiles, ::testing::ValuesIn(brokenFiles),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CaptureFile, ReadsEveryCallWithItsLine) {
  capture::Capture capture;
  std::string error;
  ASSERT_TRUE(read(header + open + "\n" +
                       R"({"us":9,"op":"close","result":0})"
                       "\r\n",
                   capture, error))
      << error;
  EXPECT_EQ(capture.header.port, "/dev/ttyS0");
  ASSERT_EQ(capture.calls.size(), 2U);
  EXPECT_EQ(capture.calls[0].line, 2U);
  EXPECT_EQ(capture.calls[1].line, 4U);
  EXPECT_EQ(capture.calls[1].op, capture::Op::close);
  EXPECT_FALSE(capture.cutShort);
}

// A run that stopped while writing its last line leaves the calls before it readable.
TEST(CaptureFile, CutShortKeepsEveryCompleteLine) {
  capture::Capture capture;
  std::string error;
  // The last line neither parses nor ends in a line break, so it is dropped and the read still
  // succeeds. The same kind of fragment followed by a line break is an error, as BadJson shows.
  ASSERT_TRUE(read(header + open + R"({"us":2,"op":"wri)", capture, error)) << error;
  EXPECT_TRUE(capture.cutShort);
  ASSERT_EQ(capture.calls.size(), 1U);
  EXPECT_EQ(capture.calls[0].op, capture::Op::open);
}

// A last line whose line break alone is missing (a hand-edited file) is still a call.
TEST(CaptureFile, CompleteLastLineWithoutLineBreak) {
  capture::Capture capture;
  std::string error;
  // The counterpart of the case above: there is no line break here either, but the line parses, so
  // it is kept and the capture does not count as cut short.
  ASSERT_TRUE(read(header + R"({"us":2,"op":"close","result":0})", capture, error)) << error;
  EXPECT_FALSE(capture.cutShort);
  EXPECT_EQ(capture.calls.size(), 1U);
}

TEST(CaptureFile, MissingFileSaysSo) {
  capture::Capture capture;
  std::string error;
  EXPECT_FALSE(capture::readCaptureFile("/nonexistent/capture.jsonl", capture, error));
  EXPECT_EQ(error, "/nonexistent/capture.jsonl: No such file or directory");
  // A path that would split the message is quoted (Windows refuses the name itself).
  EXPECT_FALSE(capture::readCaptureFile("/nonexistent/cap\nture.jsonl", capture, error));
  // Only the start is compared, as the reason after the colon depends on the system. The line
  // break in the path appears as \x0a inside quotes, which keeps the message on one line.
  EXPECT_TRUE(error.starts_with("\"/nonexistent/cap\\x0ature.jsonl\": ")) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

}  // namespace
