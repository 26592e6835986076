// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host end to end as a person runs it: command lines against the emulated device or
// none at all, the trace, --help against its document, and output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/pty_device.h"
#include "tests/host_run.h"
#include "tests/process.h"
#include "tq_version.h"

namespace {

using hostrun::Finished;
using hostrun::has;
using hostrun::host;
using hostrun::noPort;
using hostrun::Running;

// Drives the built msf-host as a child process and judges it by exit status, standard output and
// standard error. Two tables of command lines feed one parameterized test, the second of them for
// lines that must be refused early. The trace tests look for lines in a given order, so they also
// fix the sequence of calls on the channel. The later tests start a terminal device in the test
// process, or change the descriptors that msf-host inherits. State of the emulated card lasts for
// one command line, so a case gives the card it needs with --card or writes it first.
struct HostCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;     // the whole of standard output
  std::string errHas;  // a line that standard error must hold
};

// GoogleTest finds this overload through the argument's namespace and prints a failing case by its
// name. Without it the report would show the raw bytes of the struct.
void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

// 200 is also the longest card text that --lenient takes: the CardBeyondLenient case has 201
// characters refused with exit 2, while these 200 are accepted and then fail at the read with exit
// 13.
const std::string fullestTrack(200, '5');  // its end mark finds no room in the buffer
// 37 characters is the limit for track 2 that the warning texts name, so the FullTrackTwo case
// writes this without --lenient and reads it back whole.
const std::string fullTrackTwo(37, '2');
// One character past the limit of 37. With --lenient the write succeeds and a warning gives the
// count 38; without it the device refuses the write and the exit status is 16.
const std::string overTrackTwo(38, '2');
// One past track 3's limit of 104. The case writes it behind "1|", 107 characters in all, and
// expects the warning to say 105, so the count must cover track 3's part alone.
const std::string overTrackThree(105, '3');
// A path where no port is: a case that exits 2 with it shows nothing was opened.

// clang-format off
const HostCase hostCases[] = {
    {"WriteReadTrackTwo", {"--emulate", "write", "2", "1234567890", "read", "2"}, 0,
     "1234567890\n", "read 2: ok (10): 10 bytes read"},
    {"WriteReadTrackThree", {"--emulate", "--card", "11|22", "write", "3", "777", "read", "23"},
     0, "11|777\n", "write 3 \"777\": ok (0): written"},
    {"WriteReadBoth", {"--emulate", "write", "23", "123|456", "read", "23"}, 0, "123|456\n",
     "read 23: ok (7): 7 bytes read"},
    {"ReadOneOfTwo", {"--emulate", "--card", "11|22", "read", "3"}, 0, "22\n", "ok (2)"},
    {"StatusNoiseSkipped", {"--emulate", "--card", "9", "--status-noise", "x\x1bz", "read", "2"},
     0, "9\n", "ok (1)"},
    {"Name", {"name"}, 0, "msf\n", ""},
    {"NameTwice", {"name", "name"}, 0, "msf\nmsf\n", ""},
    {"ReadTwice", {"--emulate", "--card", "1|2", "read", "23", "read", "23"}, 0, "1|2\n1|2\n",
     "read 23: ok (3)"},
    {"WritesChained", {"--emulate", "write", "2", "11", "write", "3", "22", "read", "23"}, 0,
     "11|22\n", "write 3 \"22\": ok (0): written"},
    {"OptionsAfterCommands", {"read", "2", "--emulate", "--card", "7"}, 0, "7\n", "ok (1)"},
    {"TextLikeAnOption", {"--emulate", "--lenient", "write", "2", "-5", "read", "2"}, 0, "-5\n",
     "ok (2)"},
    {"StopsAtFirstFailure", {"--emulate", "--fail-writes", "write", "2", "1", "name"}, 16, "",
     "errWriteFailed (-6)"},
    {"BackslashEscaped", {"--emulate", "--lenient", "--card", "a\\x41b\x01", "read", "2"}, 0,
     "a\\\\x41b\\x01\n", "ok (7)"},
    {"FullTrackTwo", {"--emulate", "write", "2", fullTrackTwo, "read", "2"}, 0,
     fullTrackTwo + "\n", "ok (37)"},
    {"OverTrackTwoWarned", {"--emulate", "--lenient", "write", "2", overTrackTwo, "read", "2"}, 0,
     overTrackTwo + "\n", "warning: write 2 \"" + overTrackTwo + "\": track 2 of a standard "
     "card holds 37 characters of data (the device adds the sentinels and the LRC); this text "
     "has 38"},
    {"OverTrackThreeWarned", {"--emulate", "--lenient", "write", "23", "1|" + overTrackThree}, 0,
     "",
     "track 3 of a standard card holds 104 characters of data (the device adds the sentinels "
     "and the LRC); this text has 105"},
    {"BlankTrackTwo", {"--emulate", "--card", "11|22", "write", "2", "", "read", "23"}, 0,
     "|22\n", "write 2 \"\": ok (0): written"},
    {"EmptyTrackTwoKeepsIt", {"--emulate", "--card", "11|22", "write", "23", "|5678", "read",
     "23"}, 0, "11|5678\n", "warning: write 23 \"|5678\": track 2's text is empty, so the device "
     "writes track 3 alone and track 2 keeps what it holds; write 2 \"\" blanks track 2"},
    {"RawSendsAsGiven", {"--emulate", "--lenient", "--raw", "write", "2", "12?34", "read", "2"}, 0,
     "12\n",
     "write 2 \"12?34\": ok (0): written"},
    {"NoCardOnRead", {"--emulate", "--no-card", "--timeout-unit-ms", "5", "read", "23"}, 12, "",
     "read 23: errNoAnswer (-2): the device did not answer in time"},
    {"NoCardOnWrite", {"--emulate", "--no-card", "--timeout-unit-ms", "5", "write", "2", "1"},
     12, "", "errNoAnswer (-2)"},
    {"UnreadableTrackTwo", {"--emulate", "--card", "11|22", "--unreadable-track", "2", "read",
     "23"}, 14, "", "errReadFailed (-4): the device could not read the card"},
    {"UnreadableSingleTrack", {"--emulate", "--unreadable-track", "3", "read", "3"}, 14, "",
     "errReadFailed (-4)"},
    {"UnreadableTrackThreeAccepted", {"--emulate", "--card", "11|22", "--unreadable-track", "3",
     "read", "23"}, 0, "11|\n", "read 23: Track 3 could not be read"},
    {"Overflow", {"--emulate", "--lenient", "--card", fullestTrack, "read", "2"}, 13, "",
     "errOverflow (-3)"},
    {"LetterWarnedAndRefused", {"--emulate", "--card", "11|22", "write", "23", "12x|3"}, 16, "",
     "warning: write 23 \"12x|3\": track 2 of a standard card holds only the characters "
     "0123456789:;<=>; this text has \"x\" at place 3"},
    {"OverTrackTwoRefused", {"--emulate", "write", "2", overTrackTwo}, 16, "",
     "errWriteFailed (-6)"},
    {"WriteFails", {"--emulate", "--status-noise", "zz", "--fail-writes", "write", "23", "1|2"},
     16, "", "errWriteFailed (-6): the device could not write the card"},
    {"FailedWriteKeepsCard", {"--emulate", "--card", "5|6", "--fail-writes", "write", "2", "1",
     "read", "23"}, 16, "", "errWriteFailed (-6)"},
    {"NoSeparator", {"--emulate", "write", "23", "1234"}, 15, "",
     "errNoSeparator (-5): both tracks were asked for but the text has no \"|\""},
    {"SelectorRefusedOnRead", {"--emulate", "read", "4"}, 11, "",
     "read 4: errUnavailable (-1): the plug-in refused the track selector 4 (use 2, 3 or 23)"},
    {"SelectorRefusedOnWrite", {"--emulate", "write", "22", "1|2"}, 11, "",
     "errUnavailable (-1): the plug-in refused the track selector 22"},
    {"NegativeSelectorRefused", {"--emulate", "read", "-32768"}, 11, "",
     "the plug-in refused the track selector -32768"},
    {"PortMissing", {"--port", noPort, "read", "2"}, 11, "",
     "read 2: errUnavailable (-1): the port could not be opened: cannot open " + noPort +
     ": No such file or directory"},
    {"PortNotATerminal", {"--port", "/dev/null", "write", "2", "1"}, 11, "",
     "the port could not be opened: /dev/null is not a terminal"},
    // A path that would split the message is quoted, as the card text is.
    {"PortPathQuoted", {"--port", "/nonexistent/tty\nS9", "read", "2"}, 11, "",
     "cannot open \"/nonexistent/tty\\x0aS9\": No such file or directory\n"},
    {"PluginPathQuoted", {"--plugin", "/nonexistent/Tq\n4715.so", "name"}, 3, "",
     "cannot load plug-in \"/nonexistent/Tq\\x0a4715.so\": \""},
    {"CapturePathQuoted", {"--emulate", "--capture", "/nonexistent/cap\nture", "read", "2"}, 2, "",
     "cannot create the capture \"/nonexistent/cap\\x0ature\": No such file or directory\n"},
    {"PluginMissing", {"--plugin", "/nonexistent/Tq4715.so", "name"}, 3, "",
     "cannot load plug-in /nonexistent/Tq4715.so"},
    {"PluginIsAProgram", {"--plugin", MSF_HOST_PATH, "name"}, 3, "", "cannot load plug-in"},
    {"PluginIsText", {"--plugin", __FILE__, "name"}, 3, "", "cannot load plug-in"},
    {"PluginWithoutEntry", {"--plugin", NO_ENTRY_MODULE, "name"}, 4, "",
     "has no addDevice"},
    {"PluginOfOtherKind", {"--plugin", WRONG_KIND_MODULE, "--emulate", "read", "2"}, 5, "",
     "drives \"pos\", not \"msf\""},
    {"PluginWithoutRecord", {"--plugin", NO_RECORD_MODULE, "name"}, 6, "",
     "addDevice of " NO_RECORD_MODULE " returned no record"},
    {"PluginWithoutName", {"--plugin", NO_NAME_MODULE, "name"}, 5, "",
     "wrong device kind: " NO_NAME_MODULE " drives \"\", not \"msf\""},
    {"PluginWithoutCalls", {"--plugin", NO_CALLS_MODULE, "--emulate", "read", "2"}, 4, "",
     "not a device plug-in: the record of " NO_CALLS_MODULE " has no readCard"},
    {"UnknownCodeOnRead", {"--plugin", UNKNOWN_CODE_MODULE, "--emulate", "read", "2"}, 19, "",
     "read 2: unknown (-7): not a code this host knows"},
    {"UnknownCodeOnWrite", {"--plugin", UNKNOWN_CODE_MODULE, "--emulate", "write", "3", "1",
     "name"}, 19, "", "write 3 \"1\": unknown (-7): not a code this host knows"},
    {"Version", {"--version"}, 0, std::string("msf-host ") + TQ_VERSION + "\n", ""},
    // Under --redact msf-host's own lines mask the card data as the trace does; the output is
    // the data asked for.
    {"RedactedResultLine", {"--emulate", "--trace", "--redact", "write", "2", "5555666677",
     "read", "2"}, 0, "5555666677\n", "msf-host: write 2 \"0000000000\": ok (0): written"},
    {"RedactedWarning", {"--emulate", "--lenient", "--trace", "--redact", "write", "2", "41111x"},
     0, "", "warning: write 2 \"00000X\": track 2 of a standard card holds only the characters "
     "0123456789:;<=>; this text has \"X\" at place 6"},
    {"RedactedSelectorRefused", {"--emulate", "--trace", "--redact", "read", "4111"}, 11, "",
     "read 0000: errUnavailable (-1): the plug-in refused the track selector 0000"},
};

// Command lines refused with exit 2, before any plug-in is loaded or port opened.
const HostCase badLines[] = {
    {"NoCommand", {}, 2, "", "msf-host: usage: msf-host [OPTIONS] COMMAND..."},
    {"OnlyOptions", {"--emulate", "--trace"}, 2, "", "msf-host: no command given"},
    {"UnknownOption", {"--frob", "name"}, 2, "", "msf-host: unknown option --frob"},
    {"UnknownOptionWithValue", {"name", "--frob=1"}, 2, "", "unknown option --frob"},
    {"UnknownShortOption", {"-x", "name"}, 2, "", "unknown option -x"},
    {"UnknownCommand", {"--emulate", "erase", "2"}, 2, "", "unknown command \"erase\""},
    {"PortsTwice", {"ports", "ports"}, 2, "", "ports takes no argument and is given once"},
    {"MissingTrack", {"--emulate", "read"}, 2, "", "read needs its arguments: read TRACK"},
    {"MissingText", {"--emulate", "write", "2"}, 2, "",
     "write needs its arguments: write TRACK TEXT"},
    {"TrackNotANumber", {"--port", noPort, "read", "x"}, 2, "",
     "read x: the track must be 2, 3 or 23 for both (a number from -32768 to 32767)"},
    {"TrackWithTail", {"--port", noPort, "read", "2x"}, 2, "", "read 2x: the track must be"},
    {"TrackTooLarge", {"--port", noPort, "read", "32768"}, 2, "", "read 32768: the track must"},
    {"TrackTooSmall", {"--port", noPort, "write", "-32769", "1"}, 2, "", "the track must be"},
    {"TrackEmpty", {"--port", noPort, "read", ""}, 2, "", "the track must be"},
    {"TrackInHex", {"--port", noPort, "read", "0x17"}, 2, "", "the track must be"},
    {"TrackLaterInChain", {"--port", noPort, "read", "2", "read", "two"}, 2, "",
     "read two: the track must be"},
    {"EndOfDataInText", {"--port", noPort, "write", "2", "12?34", "read", "2"}, 2, "",
     "write 2 \"12?34\": \"?\" at place 3 cannot be written: the device takes it for the end "
     "of the data (--raw sends it anyway)"},
    {"TrackBreakInText", {"--port", noPort, "write", "2", "12A34"}, 2, "",
     "\"A\" at place 3 cannot be written: the device takes it for the boundary between the "
     "tracks"},
    {"TrackBreakInBoth", {"--port", noPort, "write", "23", "12A34|56"}, 2, "",
     "\"A\" at place 3 cannot be written"},
    {"EscapeInText", {"--port", noPort, "write", "3", "1\x1b"}, 2, "",
     "\"\\x1b\" at place 2 cannot be written: the device takes it for the start of a command"},
    {"PrefixInText", {"--port", noPort, "write", "2", "s1"}, 2, "",
     "\"s\" at place 1 cannot be written: it is dropped from the data read back"},
    {"BarInOneTrack", {"--port", noPort, "write", "2", "12|34"}, 2, "",
     "\"|\" at place 3 cannot be written to one track"},
    {"SecondBar", {"--port", noPort, "write", "23", "1|2|3"}, 2, "",
     "a second \"|\" at place 4 cannot be written"},
    {"BadDataLaterInChain", {"--port", noPort, "write", "2", "11", "write", "2", "1?"}, 2, "",
     "write 2 \"1?\": \"?\" at place 2"},
    {"PortAndEmulate", {"--port", "/dev/null", "--emulate", "read", "2"}, 2, "",
     "--port excludes --emulate"},
    {"CardNeedsEmulate", {"--card", "1", "read", "2"}, 2, "", "--card requires --emulate"},
    {"PaceNeedsEmulate", {"--port", noPort, "--pace", "read", "2"}, 2, "", "--pace requires"},
    {"LenientNeedsEmulate", {"--port", noPort, "--lenient", "read", "2"}, 2, "",
     "--lenient requires --emulate"},
    {"SwipeDelayNeedsEmulate", {"--port", noPort, "--swipe-delay", "1", "read", "2"}, 2, "",
     "--swipe-delay requires --emulate"},
    {"WeakWritesNeedEmulate", {"--port", noPort, "--weak-writes", "1", "read", "2"}, 2, "",
     "--weak-writes requires --emulate"},
    {"SeedNeedsWeakWrites", {"--emulate", "--seed", "7", "read", "2"}, 2, "",
     "--seed requires --weak-writes"},
    {"CardNoCardHolds", {"--emulate", "--card", "1234567890|abc", "read", "2"}, 2, "",
     "msf-host: --card: track 3 of a standard card holds only the characters 0123456789:;<=>; "
     "this text has \"a\" at place 1 (--lenient takes it)"},
    {"CardBeyondLenient", {"--emulate", "--lenient", "--card", std::string(201, '1'), "read",
     "2"}, 2, "", "--card: track 2 holds at most 200 bytes, even with --lenient"},
    {"BaudNotOffered", {"--baud", "1234", "--emulate", "read", "2"}, 2, "", "--baud"},
    {"DeadlineNegative", {"--deadline", "-1", "name"}, 2, "", "--deadline"},
    {"DeadlineNotANumber", {"--deadline", "soon", "name"}, 2, "", "--deadline"},
    {"ValueMissing", {"name", "--port"}, 2, "", "--port"},
    {"NoDeviceGiven", {"read", "2"}, 2, "", "no device: give --port PATH or --emulate"},
    {"CaptureClearNeedsCapture", {"--emulate", "--capture-clear", "read", "2"}, 2, "",
     "--capture-clear requires --capture"},
    {"RedactNeedsTrace", {"--emulate", "--redact", "read", "2"}, 2, "",
     "--redact requires --trace"},
    {"RedactedUnknownCommand", {"--emulate", "--trace", "write", "2", "4111", "5678", "--redact"},
     2, "", "msf-host: unknown command \"0000\": use name"},
    {"RedactedTrackNotANumber", {"--port", noPort, "--trace", "--redact", "write",
     "4111111111111111", "2"}, 2, "", "write 0000000000000000 \"0\": the track must be"},
    {"RedactedRefusal", {"--port", noPort, "--trace", "--redact", "write", "2", "12?34"}, 2, "",
     "write 2 \"00?00\": \"?\" at place 3 cannot be written"},
    {"RedactedCardRefusal", {"--emulate", "--trace", "--redact", "--card", "12|3x", "read", "2"},
     2, "", "--card: track 3 of a standard card holds only the characters 0123456789:;<=>; "
     "this text has \"X\" at place 2"},
};
// clang-format on

class HostCases : public ::testing::TestWithParam<HostCase> {};

// The shared body for both tables. The expected status tells at which stage a run ended: 2 for a
// refused command line, 3 to 6 for a plug-in that cannot be used, 11 and up for a failed read or
// write.
TEST_P(HostCases, OutputAndExitStatus) {
  const HostCase& c = GetParam();
  // Each case is a fresh process. One that hangs is killed by the bound in finish and comes back
  // with status -1, which no table expects, so it fails here instead of blocking the suite.
  const Finished run = host(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  // Compared whole, so an empty expectation proves that nothing was printed. In
  // StopsAtFirstFailure the command after the failed write is name; empty output shows that it did
  // not run, since it would have printed "msf".
  EXPECT_EQ(run.out, c.out);
  // An empty errHas is found in any text, so cases such as Name and Version put no condition on
  // standard error. The rest match a part, which leaves room for other lines around it.
  EXPECT_TRUE(has(run.err, c.errHas)) << run.err;
}

// The case names become part of the test names, so within one table they must be unique and made
// of letters, digits or underscores; GoogleTest rejects others.
INSTANTIATE_TEST_SUITE_P(Host, HostCases, ::testing::ValuesIn(hostCases),
                         [](const auto& test) { return std::string(test.param.name); });
// The same body over the refused lines, under its own prefix so that names in the two tables
// cannot clash. Many cases name noPort: if the check came after opening the port, the run would
// end with 11, as PortMissing does, and not with 2.
INSTANTIATE_TEST_SUITE_P(BadLine, HostCases, ::testing::ValuesIn(badLines),
                         [](const auto& test) { return std::string(test.param.name); });

// Follows one read of both tracks from open to close. The listed lines are landmarks, not the full
// trace: the bytes after the first "A" are left out, and other lines may stand between the
// expected ones.
TEST(Host, TraceShowsEveryChannelCall) {
  const Finished run = host({"--emulate", "--card", "1|2", "--trace", "read", "23"});
  EXPECT_EQ(run.status, 0);
  // The trace shows the same bytes twice, in hex and as text: 1b 30 is ESC and "0". The doubled
  // backslashes here stand for one backslash in the trace, so the text to find is \x1b0, not a
  // real escape byte.
  const std::vector<std::string> expected = {
      "open  mode 0 -> 0",
      "write 2 bytes [1b 30] \"\\x1b0\" -> 2",
      "write 3 bytes [1b 42 5d] \"\\x1bB]\" -> 3",
      "read  count 1 timeout 10 got [41] \"A\" -> 1",
      "purge  -> 0",
      "write 2 bytes [1b 6a] \"\\x1bj\" -> 2",
      "read  count 1 timeout 10 got [70] \"p\" -> 1",
      "close  -> 0",
  };
  // An empty result means that no expected line is missing. Otherwise it holds the first one not
  // found after those before it, so the order of the vector is part of the check.
  EXPECT_EQ(process::firstMissingInOrder(run.err, expected), "") << run.err;
}

// The warning comes before the port is opened; the write goes out as it did without one, the
// bytes of a write of track 3 (ESC "t", "A", its text).
TEST(Host, EmptyTrackTwoWarnedBeforeAnythingIsSent) {
  // No --card is given, since the run checks what is sent and not what is stored. Track 2's
  // warning must leave the status at 0: it informs and does not refuse.
  const Finished run = host({"--emulate", "--trace", "write", "23", "|5678"});
  EXPECT_EQ(run.status, 0);
  // With the warning listed before "open", a warning given after the port was opened would fail
  // the test. In the last write 41 is "A" and 35 to 38 are the digits 5 to 8.
  const std::vector<std::string> expected = {
      "warning: write 23 \"|5678\": track 2's text is empty",
      "open  mode 0 -> 0",
      "write 2 bytes [1b 74] \"\\x1bt\" -> 2",
      "write 5 bytes [41 35 36 37 38] \"A5678\" -> 5",
      "write 23 \"|5678\": ok (0): written",
  };
  EXPECT_EQ(process::firstMissingInOrder(run.err, expected), "") << run.err;
}

// --redact masks the data of the reads and writes in the trace, and nothing else: the commands,
// the framing and the status answers are as they were, and the output is the card's.
TEST(Host, TraceRedactedMasksTheCardData) {
  // The write replaces track 3's "34" by "56" before the read, so one run covers masking in both
  // directions. The digits differ between the tracks, so a leaked one tells which track it came
  // from.
  const Finished run = host(
      {"--emulate", "--card", "12|34", "--trace", "--redact", "write", "3", "56", "read", "23"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "12|56\n");
  // Masking keeps the number of bytes: "56" goes out as two bytes shown as 30 30. When reading,
  // "1" shows as 30, while the leading "s", the "A" between the tracks, the closing "?" and the
  // status "p" keep their own values.
  const std::vector<std::string> expected = {
      "write 3 bytes [1b 74 41] \"\\x1btA\" -> 3",
      "write 2 bytes [30 30] \"00\" -> 2",
      "write 3 bytes [1d 1b 5c] \"\\x1d\\x1b\\\\\" -> 3",
      "write 2 bytes [1b 6a] \"\\x1bj\" -> 2",
      "read  count 1 timeout 10 got [70] \"p\" -> 1",
      "write 3 bytes [1b 42 5d] \"\\x1bB]\" -> 3",
      "read  count 1 timeout 10 got [73] \"s\" -> 1",
      "read  count 1 timeout 10 got [30] \"0\" -> 1",
      "read  count 1 timeout 10 got [41] \"A\" -> 1",
      "read  count 1 timeout 10 got [3f] \"?\" -> 1",
      "read  count 1 timeout 10 got [70] \"p\" -> 1",
  };
  EXPECT_EQ(process::firstMissingInOrder(run.err, expected), "") << run.err;
  // These are the digits 1, 2, 5 and 6 in hex. The reads take one byte at a time, so an unmasked
  // "1" would show as "got [31]"; the written pair is covered by the [30 30] line above. The
  // digits 3 and 4 are not looked for, because track 3 was overwritten before the read.
  for (const char* digit : {"[31]", "[32]", "[35]", "[36]"}) {
    EXPECT_FALSE(has(run.err, digit)) << digit << " in " << run.err;
  }
}

// --port takes any terminal: here the emulator's, opened by path like a real port.
TEST(Host, PortOfAnotherDevice) {
  std::string error;
  // The device runs from the test process and starts with "4711" on track 2 and "0815" on track 3.
  // It must stay in scope until msf-host has ended, or the port would go away under it.
  auto device = emulator::PtyDevice::start({"4711", "0815"}, {}, 0, error);
  ASSERT_NE(device, nullptr) << error;
  // --emulate is left out, so msf-host takes the path it uses for a real port, with the speed set
  // by --baud. The write of "99" and the read share one run and one opening of the port.
  const Finished run =
      host({"--port", device->portPath(), "--baud", "19200", "write", "3", "99", "read", "23"});
  EXPECT_EQ(run.status, 0) << run.err;
  // "4711" can come only from the device's own start data, and "99" in place of "0815" shows that
  // the write reached the same device.
  EXPECT_EQ(run.out, "4711|99\n");
}

// Every option --help lists is in msf-host's document, and the other way round.
TEST(Host, HelpAndDocumentAgree) {
  const Finished help = host({"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string section = process::slurp(MSF_HOST_DOC);
  // An empty document would make the first loop below report each option on its own. Stopping here
  // gives one failure that points to the path in MSF_HOST_DOC.
  ASSERT_FALSE(section.empty());
  // A name needs a small letter right after the two dashes, so a rule such as "-----" does not
  // count, and the match ends before "=" or a space: "--port=PATH" gives "--port". Digits and
  // inner dashes belong to it, as in "--timeout-unit-ms".
  const std::regex option("--[a-z][a-z0-9-]*");
  // A set drops repeated mentions, as an option may appear in both a usage line and its own entry.
  // The names are copied out, but the iterator points into text, so the caller's string must
  // outlive the loop.
  const auto optionsIn = [&option](const std::string& text) {
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
      found.insert(it->str());
    }
    return found;
  };
  const std::set<std::string> inHelp = optionsIn(help.out);
  const std::set<std::string> inReadme = optionsIn(section);
  // Both directions are needed: this loop finds options added to the program and not to the
  // document, the next one finds options that were removed or misspelt. A failure in one does not
  // stop the other.
  for (const std::string& name : inHelp) {
    EXPECT_TRUE(inReadme.contains(name)) << name << " is in --help, not in the document";
  }
  for (const std::string& name : inReadme) {
    EXPECT_TRUE(inHelp.contains(name)) << name << " is in the document, not in --help";
  }
  // The list of speeds is compared as one string, so a speed added, removed or moved within it
  // fails, and so does a line break or a change of its separators.
  EXPECT_TRUE(has(help.out, "1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400"));
  EXPECT_TRUE(has(help.out, "Exit status:"));
}

// ---- Standard descriptors left closed -----------------------------------------------------

// msf-host started with standard input, output and error closed: no file, pipe or terminal
// it opens takes their place.
struct Closed {
  const char* name;
  std::vector<std::string> args;  // "@CAPTURE@": a capture in a fresh folder; "@PORT@": a port
  int status;
};

// Separate overloads are needed because the parameter types differ; this one names the failing
// closed-descriptor case.
void PrintTo(const Closed& c, std::ostream* out) { *out << c.name; }

// clang-format off
const Closed closedCases[] = {
    // The capture took standard error, and the trace went into it.
    {"CaptureTakesNoStandardDescriptor",
     {"--port", "@PORT@", "--trace", "--capture", "@CAPTURE@", "write", "2", "4111111111111111",
      "write", "3", "22"}, 0},
    // The emulated device's terminal took standard error, and the trace went into the port:
    // the read failed (errOverflow) or, standard output in the signal pipe, exit 0. Now the
    // read goes well and its output fails.
    {"TraceStaysOutOfTheEmulatedDevice",
     {"--emulate", "--trace", "--card", "1|2", "read", "23"}, 1},
    // Standard output went into the signal pipe, lost with exit 0.
    {"ClosedOutputIsAFailure", {"--emulate", "--card", "7", "read", "2"}, 1},
};
// clang-format on

class ClosedDescriptors : public ::testing::TestWithParam<Closed> {};

// Checks the exit status and, where a capture was asked for, that no foreign text got into it.
// Standard error is closed too, so there is no message to compare and the status has to tell the
// outcome.
TEST_P(ClosedDescriptors, AreHeldOnDevNull) {
  std::string error;
  // Started for all cases, though only an argument of "@PORT@" refers to it. One device serves the
  // three runs below, so they write to the same card.
  auto device = emulator::PtyDevice::start({"1", "2"}, {}, 0, error);
  ASSERT_NE(device, nullptr) << error;
  // An array and not a pointer, because mkdtemp writes the folder's final name over the X
  // characters.
  char folder[] = "/tmp/tq-closed-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string capture = std::string(folder) + "/c.jsonl";
  std::vector<std::string> argv = {MSF_HOST_PATH};
  for (const std::string& arg : GetParam().args) {
    // Only a word that equals the placeholder is replaced; one inside a longer word would stay as
    // it is. The table is built before the folder and the device exist, so their paths can be
    // filled in only here.
    argv.push_back(arg == "@CAPTURE@" ? capture : arg == "@PORT@" ? device->portPath() : arg);
  }
  for (int run = 0; run < 3; ++run) {  // the trace's damage to the device came and went
    // Clears the last run's capture, so the lines checked below come from this run alone. Removing
    // a file that does not exist is no error, which covers the first run and the cases without a
    // capture.
    std::filesystem::remove(capture);
    const pid_t pid = process::spawn(argv, -1, -1, process::Input::closed);
    ASSERT_GT(pid, 0);
    // The first case prints no card data and ends with 0. The other two read a card and have
    // nowhere to print it, so they must end with 1, the status the OutputFails test expects for
    // output that cannot be written.
    EXPECT_EQ(process::awaitExit(pid), GetParam().status);
    std::istringstream lines(process::slurp(capture));
    // A capture line is a JSON object and starts with {" at its first byte. A trace line such as
    // "open  mode 0 -> 0" written into the file would fail here.
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(line.starts_with("{\"")) << line;
    }
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Host, ClosedDescriptors, ::testing::ValuesIn(closedCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Output that cannot be written --------------------------------------------------------

struct Sink {
  const char* name;
  int (*open)();  // the descriptor msf-host gets as its standard output
  std::string errHas;
};

// Names the sink in a failure; the default print would show the function pointer and string as
// bytes.
void PrintTo(const Sink& s, std::ostream* out) { *out << s.name; }

// On Linux /dev/full opens normally and then fails writes with "No space left on device", so the
// error comes when msf-host writes its output and not when it starts.
int fullDisk() { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }

// Makes a pipe that has no reader. A write to it raises SIGPIPE, whose default action ends the
// process, or fails with "Broken pipe" when the signal is ignored or blocked.
int closedPipe() {
  int ends[2] = {-1, -1};
  // O_CLOEXEC keeps these descriptors from staying open in a program started later. On failure the
  // -1 is caught by the ASSERT_GE in the test.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return -1;
  }
  // The read end must be closed before msf-host starts. While it is open the short output would
  // fit into the pipe's buffer, the write would succeed, and there would be no failure to test.
  close(ends[0]);
  return ends[1];
}

const Sink sinks[] = {
    {"FullDisk", fullDisk, "cannot write the output: No space left on device"},
    {"ClosedPipe", closedPipe, "cannot write the output: Broken pipe"},
};

class OutputFails : public ::testing::TestWithParam<Sink> {};

// Covers output that comes from a card and output that needs no device, so both ways of printing
// must report the failure.
TEST_P(OutputFails, IsAFailure) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--emulate", "--card", "12", "read", "2"},
        std::vector<std::string>{"name"}}) {
    // Opened anew for each command line, because the descriptor is closed again at the end of the
    // round. That is why Sink holds a function and not a descriptor.
    const int out = GetParam().open();
    // A negative value must not go further: Running takes it to mean that no descriptor was given
    // and uses its own file, where the output would succeed.
    ASSERT_GE(out, 0);
    Running running(args, out);
    // The child has been started with its own copy, so the test's copy can go at once. The close
    // must not come before Running is constructed.
    close(out);
    const Finished run = running.finish();
    // Status 1 also shows that msf-host ended by itself: had SIGPIPE killed it in the closed pipe
    // case, finish would report 256 + 13 = 269.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(has(run.err, GetParam().errHas)) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Host, OutputFails, ::testing::ValuesIn(sinks),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
