// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host's command words and track data, without running the program: how a command line
// splits into options and commands, and what the wire can carry.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/bytes_text.h"
#include "encoding/track_text.h"
#include "host/command_line.h"

namespace {

using host::Command;

// --port and --baud take a value, --trace is a flag, nothing else is an option.
int values(std::string_view name) {
  // splitCommandLine must pass the name without its "=value": "--baud=19200" is accepted in the
  // table below, though the comparison here is with "--baud" alone.
  if (name == "--port" || name == "--baud") {
    return 1;
  }
  return name == "--trace" ? 0 : -1;
}

// When error is set, commands is not compared, so the cases that expect an error leave it empty.
// The options are compared either way.
struct SplitCase {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> options;
  std::string commands;  // each as kind:track:text, joined by spaces
  std::string error;     // part of the error; "" for none
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

// Flattens the commands into one string that a table can hold: a read of track 2 and then a write
// of "9" to track 3 give "read:2: write:3:9". Missing parts stay empty between the colons, so name
// is "name::".
std::string shown(const std::vector<Command>& commands) {
  std::string text;
  for (const Command& command : commands) {
    // Indexed by the enum's value, so the order here must match that of Command::Kind. A kind
    // added there needs its word here, or the index runs past the end.
    const char* kinds[] = {"name", "read", "write"};
    // Appended piece by piece: g++ 12 -O3 warns (-Wrestrict) on a chain of string additions.
    if (!text.empty()) {
      text += ' ';
    }
    text += kinds[static_cast<int>(command.kind)];
    text += ':';
    text += command.track;
    text += ':';
    text += command.text;
  }
  return text;
}

// clang-format off
const SplitCase splitCases[] = {
    {"Chain", {"read", "2", "write", "3", "9", "name", "read", "23"}, {},
     "read:2: write:3:9 name:: read:23:", ""},
    {"OptionsAnywhere", {"--trace", "read", "2", "--port", "/dev/x", "name", "--baud=19200"},
     {"--trace", "--port", "/dev/x", "--baud=19200"}, "read:2: name::", ""},
    {"ArgumentsTakenAsTheyStand", {"write", "--port", "--trace", "read", "-1"}, {},
     "write:--port:--trace read:-1:", ""},
    {"ValueLikeACommand", {"--port", "read", "name"}, {"--port", "read"}, "name::", ""},
    {"AfterDoubleDash", {"--", "name", "--trace"}, {}, "", "unknown command \"--trace\""},
    {"DoubleDashThenCommands", {"--trace", "--", "read", "2"}, {"--trace"}, "read:2:", ""},
    {"UnknownOption", {"name", "--frob"}, {}, "", "unknown option --frob"},
    {"UnknownOptionWithValue", {"--frob=2", "name"}, {}, "", "unknown option --frob"},
    {"UnknownCommand", {"erase", "2"}, {}, "", "unknown command \"erase\": use name, read"},
    {"UnprintableCommand", {"\x1b"}, {}, "", "unknown command \"\\x1b\""},
    {"ReadShort", {"name", "read"}, {}, "", "read needs its arguments: read TRACK"},
    {"WriteShort", {"write", "2"}, {}, "", "write needs its arguments: write TRACK TEXT"},
    {"ValueMissingLeftToTheOptionParser", {"name", "--port"}, {"--port"}, "name::", ""},
    // The options after an unknown word are still taken, so that --redact can mask it.
    {"OptionsAfterAnUnknownCommand", {"write", "2", "12", "34", "--port", "x", "read", "--trace"},
     {"--port", "x", "--trace"}, "", "unknown command \"34\": use name"},
    {"UnknownOptionAfterAnUnknownCommand", {"erase", "--frob", "--trace"}, {}, "",
     "unknown command \"erase\""},
    {"Nothing", {}, {}, "", ""},
};
// clang-format on

class Split : public ::testing::TestWithParam<SplitCase> {};

// Options are gathered from anywhere in the line, while a command takes the words after it as they
// stand. In "write --port --trace" both words are therefore the track and the text, and no option
// is found.
TEST_P(Split, OptionsAndCommandsInOrder) {
  const SplitCase& c = GetParam();
  const host::CommandLine line = host::splitCommandLine(c.words, values);
  // Checked before the error is looked at, because options are expected even from a line that
  // fails: after the unknown "34" the case still wants --port, x and --trace.
  EXPECT_EQ(line.options, c.options);
  if (c.error.empty()) {
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(shown(line.commands), c.commands);
  } else {
    EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
  }
}

INSTANTIATE_TEST_SUITE_P(Words, Split, ::testing::ValuesIn(splitCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Texts are quoted with backslashes doubled, and the cut falls after 40 characters: 41 sevens show
// as 40, then "..." and the full count. A read has no text, so it shows no quotes.
TEST(Words, DescribeCutsLongTexts) {
  EXPECT_EQ(host::describe({Command::Kind::write, "2", "1\\2"}), "write 2 \"1\\\\2\"");
  EXPECT_EQ(host::describe({Command::Kind::read, "23", ""}), "read 23");
  EXPECT_EQ(host::describe({Command::Kind::write, "3", std::string(41, '7')}),
            "write 3 \"" + std::string(40, '7') + "...\" (41 characters)");
}

// Under --redact a command shows its text masked, and its track word unless it is a selector.
TEST(Words, RedactedCommandsShowNoCardData) {
  // Digits become 0 and letters X, while "=", "|" and ESC stay, so the shape of the data can still
  // be seen. The track word "4929" is masked as it may be card data put in the wrong place; 23 and
  // 3 stay.
  const std::pair<Command, std::string> cases[] = {
      {{Command::Kind::write, "2", "4929123456789=25x"}, "write 2 \"0000000000000=00X\""},
      {{Command::Kind::write, "23",
        "12|\x1b"
        "34"},
       "write 23 \"00|\\x1b00\""},
      {{Command::Kind::write, "3", std::string(41, '7')},
       "write 3 \"" + std::string(40, '0') + "...\" (41 characters)"},
      {{Command::Kind::write, "4111111111111111", "2"}, "write 0000000000000000 \"0\""},
      {{Command::Kind::read, "4929", ""}, "read 0000"},
      {{Command::Kind::read, "23", ""}, "read 23"},
      {{Command::Kind::read, "3", ""}, "read 3"},
      {{Command::Kind::name, "", ""}, "name"},
  };
  for (const auto& [command, shown] : cases) {
    // Masking comes first and keeps the length, so the cut at 40 and the count of 41 are the same
    // as for the plain text.
    EXPECT_EQ(host::describe(host::redacted(command)), shown);
  }
}

TEST(Words, TracksAreSixteenBitIntegers) {
  EXPECT_EQ(encoding::parseTrack("23"), 23);
  EXPECT_EQ(encoding::parseTrack("-32768"), -32768);
  EXPECT_EQ(encoding::parseTrack("32767"), 32767);
  for (const char* bad : {"", "32768", "-32769", "2x", " 2", "0x17", "two", "2.0", "+2"}) {
    EXPECT_FALSE(encoding::parseTrack(bad).has_value()) << bad;
  }
}

// Shared by two tables: dataCases holds a part of the refusal, misfits the exact text.
struct DataCase {
  std::int16_t track;
  std::string text;
  std::string refusal;  // part of it; "" when the text can be written
};

// clang-format off
const DataCase dataCases[] = {
    {2, "1234567890", ""},
    {3, "0123456789=<>;:", ""},
    {23, "12|34", ""},
    {23, "|", ""},
    {23, "1234", ""},  // no separator: the plug-in's own refusal
    {4, "1?A|s|", ""},  // a selector the plug-in refuses
    {2, "1?", "\"?\" at place 2"},
    {3, "A", "\"A\" at place 1"},
    {23, "1|2A", "\"A\" at place 4"},
    {2, "12s", "\"s\" at place 3"},
    {2, "\x1b", "\"\\x1b\" at place 1"},
    {2, "1|2", "\"|\" at place 2 cannot be written to one track"},
    {3, "|", "\"|\" at place 1"},
    {23, "1|2|", "a second \"|\" at place 4"},
};
// clang-format on

TEST(Words, DataTheWireCannotCarry) {
  for (const DataCase& c : dataCases) {
    const std::string refusal = encoding::unsendable(c.track, c.text);
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "") << c.track << " " << c.text;
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.text << ": " << refusal;
    }
  }
}

// Starts with a space because the cases put "track 2" or "track 3" before it and the offending
// character after it.
const std::string holdsOnly =
    " of a standard card holds only the characters 0123456789:;<=>; this text has ";
// Ends just before the count, so a case adds its own number, such as "38".
const std::string overTwo =
    "track 2 of a standard card holds 37 characters of data (the device adds the sentinels and the "
    "LRC); this text has ";
const std::string overThree =
    "track 3 of a standard card holds 104 characters of data (the device adds the sentinels and "
    "the LRC); this text has ";

// clang-format off
const DataCase misfits[] = {
    {2, std::string(37, '1'), ""},
    {3, std::string(104, '1'), ""},
    {23, std::string(37, '1') + "|" + std::string(104, '1'), ""},
    {3, "0123456789:;<=>", ""},
    {4, "letters", ""},  // a selector the plug-in refuses
    {2, std::string(38, '1'), overTwo + "38"},
    {3, std::string(105, '1'), overThree + "105"},
    {23, std::string(38, '1') + "|" + std::string(105, '1'), overTwo + "38; " + overThree + "105"},
    {23, std::string(100, '1'), overTwo + "100"},
    {2, "12x", "track 2" + holdsOnly + "\"x\" at place 3"},
    {23, "1|2b", "track 3" + holdsOnly + "\"b\" at place 2"},
    {3, "\x01", "track 3" + holdsOnly + "\"\\x01\" at place 1"},
    {2, "\\", "track 2" + holdsOnly + "\"\\\\\" at place 1"},
    {2, std::string(37, '1') + "-", overTwo + "38; track 2" + holdsOnly + "\"-\" at place 38"},
};
// clang-format on

TEST(Words, WhatAStandardCardHolds) {
  for (const DataCase& c : misfits) {
    EXPECT_EQ(encoding::cardMisfit(c.track, c.text), c.refusal) << c.track << " " << c.text;
  }
}

// Only a write of both tracks whose text starts with the separator leaves track 2 unwritten.
TEST(Words, EmptyTrackTwoInAWriteOfBoth) {
  const std::string warning =
      "track 2's text is empty, so the device writes track 3 alone and track 2 keeps what it "
      "holds; write 2 \"\" blanks track 2";
  EXPECT_EQ(encoding::emptyTrackTwo(23, "|5678"), warning);
  EXPECT_EQ(encoding::emptyTrackTwo(23, "|"), warning);
  const std::pair<std::int16_t, const char*> quiet[] = {
      {23, "1|5678"}, {23, "1|"}, {23, ""}, {23, "5678"}, {3, "|5"}, {2, ""}, {4, "|5"}};
  for (const auto& [track, text] : quiet) {
    EXPECT_EQ(encoding::emptyTrackTwo(track, text), "") << track << " " << text;
  }
}

TEST(Words, PrintableIsReversible) {
  EXPECT_EQ(cli::printable("a\\x41b"), "a\\\\x41b");
  EXPECT_EQ(cli::printable(std::string("a\x41"
                                       "b\0",
                                       4)),
            "aAb\\x00");
  EXPECT_EQ(cli::printable("\x7f\xff"), "\\x7f\\xff");
}

}  // namespace
