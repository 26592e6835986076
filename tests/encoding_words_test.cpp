// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The encoder's parts without a device: which lines of a card file are cards and why the
// others are refused, where a read-back differs from what was written, the journal's
// resuming, and the port lister against fake device folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoding/card_file.h"
#include "encoding/journal.h"
#include "encoding/verdict.h"
#include "encoding/verified_write.h"
#include "host/encode_progress.h"
#include "serial/ports.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using TempDir = testfiles::TempFolder;

// Parent folders are made first because an ofstream creates only the file. Binary mode keeps
// "\r\n" and zero bytes as given. An existing file is replaced, and the temporary stream closes
// with the statement, so a reader opened next sees the whole text.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// ---- The card file ----------------------------------------------------------------------

struct LineCase {
  // Becomes part of the test's name through the lambda at the instantiation, so it must be unique
  // in its table and hold only letters, digits and underscores.
  const char* name;
  // 2 or 3 when one track alone is written, 23 when a line holds both, parted by "|".
  std::int16_t track;
  std::string text;
  std::string error;  // part of the refusal; "" when every line is a card
  // Left out of most cases; the initializer keeps g++ from warning of each one.
  std::vector<std::size_t> lines = {};  // NOLINT(readability-redundant-member-init)
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of LineCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const LineCase lineCases[] = {
    {"BothTracks", 23, "1234|5678\n=9|\n", "", {1, 2}},
    {"BlankAndCommentSkipped", 23, "# batch 7\n\n1|2\r\n\n#3|4\n5|6", "", {3, 6}},
    {"TrackTwoFull", 2, std::string(37, '1') + "\n", "", {1}},
    {"TrackTwoOverFull", 2, "1\n" + std::string(38, '1') + "\n",
     "line 2: track 2 holds at most 37 characters of data (the device adds the sentinels and the "
     "LRC); this line gives it 38"},
    {"TrackThreeFull", 3, std::string(104, '3'), "", {1}},
    {"TrackThreeOverFull", 3, std::string(105, '3'), "line 1: track 3 holds at most 104"},
    {"BothOverFullThree", 23, "1|" + std::string(105, '3'), "line 1: track 3 holds at most 104"},
    {"OutsideTheSet", 23, "12|34\n1x|2\n", "line 2: track 2 holds only the characters "
     "0123456789:;<=>; this line has another at place 2"},
    {"FramingByteRefused", 2, "12?4", "line 1: track 2 holds only the characters"},
    {"NoSeparator", 23, "1234\n", "line 1: no \"|\" between track 2 and track 3"},
    {"SecondSeparator", 23, "1|2|3\n", "line 1: a second \"|\" at place 4"},
    {"SeparatorInOneTrack", 3, "1|2\n", "line 1: track 3 alone is written (--track 3), yet this "
     "line holds a \"|\" at place 2; a line of both tracks needs --track 23"},
    {"SeparatorInALongLine", 2, std::string(40, '1') + "|2\n", "line 1: track 2 alone is written "
     "(--track 2), yet this line holds a \"|\" at place 41"},
    {"ByteOrderMark", 23, "\xEF\xBB\xBF" "1|2\n", "line 1: it starts with a byte-order mark"},
    {"ByteOrderMarkBeforeAComment", 23, "\xEF\xBB\xBF# batch 7\n1|2\n",
     "line 1: it starts with a byte-order mark"},
    {"ByteOrderMarkOnOneTrack", 2, "\xEF\xBB\xBF" "12\n", "line 1: it starts with a byte-order mark"},
    {"SpacesAndTabsAreBlank", 23, "1|2\n   \n\t\n \t \r\n3|4\n", "", {1, 5}},
    {"NoCardAtAll", 23, "# nothing\n\n", "no card in it"},
};
// clang-format on

class CardText : public ::testing::TestWithParam<LineCase> {};

TEST_P(CardText, LinesAreCheckedWithoutTheirData) {
  const LineCase& c = GetParam();
  std::vector<encoding::CardLine> cards;
  std::string error;
  const bool ok = encoding::parseCardText(c.text, c.track, cards, error);
  if (c.error.empty()) {
    ASSERT_TRUE(ok) << error;
    std::vector<std::size_t> lines;
    for (const encoding::CardLine& card : cards) {
      lines.push_back(card.line);
      EXPECT_EQ(card.text.find('\r'), std::string::npos);
    }
    EXPECT_EQ(lines, c.lines);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find("1x"), std::string::npos) << "the refusal quotes the data: " << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Encoding, CardText, ::testing::ValuesIn(lineCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Encoding, EveryBadLineIsNamedByItsNumber) {
  const std::vector<encoding::BadLine> bad =
      encoding::badLines("123|456\r\n12x|45\n# comment\n\n1|2|3\n99|1", 23);
  ASSERT_EQ(bad.size(), 2U);
  EXPECT_EQ(bad[0].line, 2U);
  EXPECT_EQ(bad[1].line, 5U);
  EXPECT_EQ(bad[1].reason.find("12x"), std::string::npos) << "never the data";
  EXPECT_TRUE(encoding::badLines("123|456\n", 23).empty());
  EXPECT_EQ(encoding::badLines("# only\n\n", 23).size(), 1U);
  EXPECT_EQ(encoding::badLines(std::string(38, '1') + "\n", 2).size(), 1U);
}

TEST(Encoding, FileIsNamedBySizeAndHash) {
  EXPECT_EQ(encoding::hashOf(""), "fnv1a64:cbf29ce484222325");  // FNV-1a's offset basis
  EXPECT_EQ(encoding::hashOf("a"), "fnv1a64:af63dc4c8601ec8c");
  EXPECT_NE(encoding::hashOf("1|2\n"), encoding::hashOf("1|3\n"));
}

// ---- The read-back ------------------------------------------------------------------------

struct BackCase {
  const char* name;
  std::int16_t track;
  // What the card was asked to hold, in the card file's form: for track 23 both tracks with "|"
  // between them, either of which may be empty.
  std::string written;
  std::string before;  // track 2 before the write
  std::string got;
  std::string difference;  // "" when it verifies
};

void PrintTo(const BackCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const BackCase backCases[] = {
    {"Same", 2, "1234", "", "1234", ""},
    {"BothSame", 23, "12|34", "", "12|34", ""},
    {"OneChanged", 2, "1234", "", "1294",
     "track 2 differs from what was written at place 3 (it reads back 4 characters, 4 were "
     "written)"},
    {"Shorter", 3, "1234", "", "12", "track 3 differs from what was written at place 3 (it reads "
     "back 2 characters, 4 were written)"},
    {"TrackThreeOfBoth", 23, "12|34", "", "12|35", "track 3 differs from what was written at "
     "place 2"},
    {"BothTracksDiffer", 23, "12|34", "", "13|35", "track 2 differs from what was written at "
     "place 2 (it reads back 2 characters, 2 were written); track 3 differs"},
    {"NoBoundary", 23, "12|34", "", "1234", "the read-back holds no boundary between the tracks"},
    {"EmptyTrackTwoKept", 23, "|34", "99", "99|34", ""},
    {"EmptyTrackTwoChanged", 23, "|34", "99", "98|34", "track 2 differs from what was written at "
     "place 2"},
    {"BlankedTrackTwo", 2, "", "", "", ""},
    {"OneCharacterBack", 3, "1234", "", "7", "track 3 differs from what was written at place 1 (it "
     "reads back 1 character, 4 were written)"},
};
// clang-format on

class ReadBack : public ::testing::TestWithParam<BackCase> {};

TEST_P(ReadBack, NamesTheTrackAndPlaceNeverTheData) {
  const BackCase& c = GetParam();
  const std::string difference = encoding::readBackDifference(
      c.track, encoding::expectedReadBack(c.track, c.written, c.before), c.got);
  if (c.difference.empty()) {
    EXPECT_EQ(difference, "");
  } else {
    EXPECT_NE(difference.find(c.difference), std::string::npos) << difference;
    EXPECT_EQ(difference.find(c.got), std::string::npos) << difference;
  }
}

INSTANTIATE_TEST_SUITE_P(Encoding, ReadBack, ::testing::ValuesIn(backCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- The journal --------------------------------------------------------------------------

encoding::CardFile cardsOf(const std::string& text) {
  encoding::CardFile cards;
  cards.path = "cards.txt";
  cards.size = text.size();
  cards.hash = encoding::hashOf(text);
  std::string error;
  encoding::parseCardText(text, 23, cards.cards, error);
  cards.track = 23;
  return cards;
}

TEST(Journal, ResumesFromTheLastEventOfEachLine) {
  const TempDir dir;
  const std::string path = (dir.path() / "cards.journal").string();
  const encoding::CardFile cards = cardsOf("1|2\n3|4\n5|6\n");
  std::string error;
  {
    auto journal = encoding::Journal::open(path, cards, {}, error);
    ASSERT_TRUE(journal) << error;
    EXPECT_TRUE(journal->earlier().empty());
    EXPECT_EQ(journal->record(1, 1, encoding::CardOutcome::started), "");
    EXPECT_EQ(journal->record(1, 1, encoding::CardOutcome::verified), "");
    EXPECT_EQ(journal->record(2, 2, encoding::CardOutcome::started), "");
    EXPECT_EQ(journal->record(2, 2, encoding::CardOutcome::failed, "verify failed"), "");
    EXPECT_EQ(journal->record(3, 3, encoding::CardOutcome::started), "");
  }
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A crash in the middle of a line leaves it cut short: it is dropped.
  std::ofstream(path, std::ios::app) << R"({"line":3,"card":3,"outc)";
  auto journal = encoding::Journal::open(path, cards, {}, error);
  ASSERT_TRUE(journal) << error;
  const std::map<std::size_t, encoding::CardOutcome> expected = {
      {1, encoding::CardOutcome::verified},
      {2, encoding::CardOutcome::failed},
      {3, encoding::CardOutcome::started}};
  EXPECT_EQ(journal->earlier(), expected);
  EXPECT_EQ(journal->record(3, 3, encoding::CardOutcome::verified), "");
  journal.reset();
  journal = encoding::Journal::open(path, cards, {}, error);
  ASSERT_TRUE(journal) << error;
  EXPECT_EQ(journal->earlier().at(3), encoding::CardOutcome::verified);
}

TEST(Journal, AnotherFilesJournalIsRefused) {
  const TempDir dir;
  const std::string path = (dir.path() / "cards.journal").string();
  std::string error;
  ASSERT_TRUE(encoding::Journal::open(path, cardsOf("1|2\n"), {}, error)) << error;
  EXPECT_FALSE(encoding::Journal::open(path, cardsOf("1|3\n"), {}, error));
  EXPECT_NE(error.find("belongs to another card file"), std::string::npos) << error;
  encoding::CardFile otherTrack = cardsOf("1|2\n");
  otherTrack.track = 3;
  EXPECT_FALSE(encoding::Journal::open(path, otherTrack, {}, error));
  write(path, "{\"line\":1}\n");
  EXPECT_FALSE(encoding::Journal::open(path, cardsOf("1|2\n"), {}, error));
  EXPECT_NE(error.find("is not a journal"), std::string::npos) << error;
}

// What a file at the journal's path holds before a run, "@HEADER@" standing for the header of
// cardsOf(journalCards) without its closing brace: used as a journal, or refused and left as
// it was.
struct JournalCase {
  const char* name;
  std::string text;
  std::string error;  // part of the refusal; "" when it is used
};

void PrintTo(const JournalCase& c, std::ostream* out) { *out << c.name; }

const std::string journalCards = "1|2\n# a comment\n3|4\n";

// clang-format off
const JournalCase journalCases[] = {
    {"Empty", "", ""},
    {"HeaderAndEvents", "@HEADER@}\n{\"line\":3,\"card\":2,\"outcome\":\"verified\"}\n", ""},
    {"LastEventCutShort", "@HEADER@}\n{\"line\":3,\"card\":2,\"outc", ""},
    {"NotesWithoutALineBreak", "notes about the batch", "is neither empty nor a journal"},
    {"ObjectWithoutALineBreak", "{\"a\":1}", "is neither empty nor a journal"},
    {"BinaryWithoutALineBreak", std::string("\x7f" "ELF\x02\x01\0\0", 8),
     "is neither empty nor a journal"},
    {"HeaderCutShort", "{\"journal\":1,\"si", "is neither empty nor a journal"},
    // A later version may add keys to the header; the known ones decide.
    {"HeaderWithAKeyOfALaterVersion", "@HEADER@,\"made\":\"x\"}\n", ""},
    {"CardAndLineDisagree", "@HEADER@}\n{\"line\":3,\"card\":1,\"outcome\":\"verified\"}\n",
     "line 2 does not match cards.txt"},
    {"LineOfNoCard", "@HEADER@}\n{\"line\":2,\"card\":2,\"outcome\":\"verified\"}\n",
     "line 2 does not match cards.txt"},
    {"EventWithoutItsCard", "@HEADER@}\n{\"line\":1,\"outcome\":\"verified\"}\n",
     "line 2 is not a journal event"},
};
// clang-format on

class JournalText : public ::testing::TestWithParam<JournalCase> {};

TEST_P(JournalText, UsedOnlyWhenItIsThisFilesJournal) {
  const JournalCase& c = GetParam();
  const encoding::CardFile cards = cardsOf(journalCards);
  const std::string header = R"({"journal":1,"size":)" + std::to_string(cards.size) +
                             R"(,"hash":")" + cards.hash + R"(","track":23)";
  std::string text = c.text;
  if (const std::size_t at = text.find("@HEADER@"); at != std::string::npos) {
    text.replace(at, 8, header);
  }
  const TempDir dir;
  const std::string path = (dir.path() / "cards.journal").string();
  write(path, text);
  std::string error;
  const auto journal = encoding::Journal::open(path, cards, {}, error);
  if (c.error.empty()) {
    EXPECT_TRUE(journal) << error;
  } else {
    EXPECT_FALSE(journal);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << "changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Journal, JournalText, ::testing::ValuesIn(journalCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Journal, OneEncoderAtATime) {
  const TempDir dir;
  const std::string path = (dir.path() / "cards.journal").string();
  std::string error;
  const auto first = encoding::Journal::open(path, cardsOf("1|2\n"), {}, error);
  ASSERT_TRUE(first) << error;
  EXPECT_FALSE(encoding::Journal::open(path, cardsOf("1|2\n"), {}, error));
  EXPECT_NE(error.find("is in use by another msf-host encode"), std::string::npos) << error;
}

TEST(Progress, CountsAndEstimate) {
  EXPECT_EQ(host::clockTime(std::chrono::seconds(7)), "0:07");
  EXPECT_EQ(host::clockTime(std::chrono::seconds(750)), "12:30");
  EXPECT_EQ(host::clockTime(std::chrono::seconds(3723)), "1:02:03");
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  host::EncodeProgress progress("", 10, 2, false, sink);
  const auto start = host::EncodeProgress::Clock::now();
  progress.finished(3, 3, "verified", host::EncodeProgress::Tally::done);
  progress.finished(4, 4, "failed", host::EncodeProgress::Tally::failed);
  // A card a signal cut short is neither: the summary counts it as interrupted.
  progress.finished(5, 5, "failed", host::EncodeProgress::Tally::cutShort);
  // Two cards in about no time: the estimate is for the 6 left.
  EXPECT_EQ(progress.counts(start + std::chrono::seconds(4)),
            "3 done, 1 failed, 0:04 elapsed, about 0:08 left");
  std::fclose(sink);
}

// ---- The ports ----------------------------------------------------------------------------

struct FakeTty {
  std::string name;
  std::string device;  // the folder its device links to, under sys/devices; "" for none
  // Used only together with a device, since the driver link sits in the device's folder.
  std::string driver;  // "" for none
  std::string type;    // the serial core's type file; "" for none
};

// A USB device with its identity, and the interface folder its terminal hangs from.
void addUsbDevice(const fs::path& root, const std::string& folder, const std::string& vendor,
                  const std::string& product, const std::string& serial, const std::string& name) {
  const fs::path device = root / "sys/devices" / folder;
  write(device / "idVendor", vendor + "\n");
  write(device / "idProduct", product + "\n");
  // An empty serial leaves a file with just a line break, and the port's line must then leave the
  // serial out.
  write(device / "serial", serial + "\n");
  write(device / "product", name + "\n");
  // The interface folder has this same name under each device, so a FakeTty must spell it so:
  // "usb1/1-2/1-1:1.0".
  fs::create_directories(device / "1-1:1.0");
}

// Builds the links a lister follows: from the terminal's folder to its device, and from there to a
// driver folder whose last name is the driver's. The targets start with root, which must be
// absolute, as a relative target is resolved from the link's own folder.
void addTty(const fs::path& root, const FakeTty& tty) {
  const fs::path folder = root / "sys/class/tty" / tty.name;
  fs::create_directories(folder);
  if (!tty.device.empty()) {
    const fs::path device = root / "sys/devices" / tty.device;
    fs::create_directories(device);
    fs::create_directory_symlink(device, folder / "device");
    if (!tty.driver.empty()) {
      fs::create_directories(root / "sys/bus/drivers" / tty.driver);
      // Throws if the link is already there, so two terminals with a driver cannot share one
      // device folder.
      fs::create_directory_symlink(root / "sys/bus/drivers" / tty.driver, device / "driver");
    }
  }
  if (!tty.type.empty()) {
    write(folder / "type", tty.type + "\n");
  }
}

TEST(Ports, FakeDeviceFolders) {
  const TempDir dir;
  const fs::path& root = dir.path();
  addUsbDevice(root, "usb1/1-1", "0403", "6001", "A10K3VQB", "FT232R USB UART");
  addUsbDevice(root, "usb1/1-2", "2341", "0043", "", "Uno");
  addUsbDevice(root, "usb1/1-3", "1a86", "7523", "", "CH340 \"serial\"");
  const FakeTty ttys[] = {
      {"ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0", "ftdi_sio", ""},
      {"ttyACM0", "usb1/1-2/1-1:1.0", "cdc_acm", ""},
      {"ttyS0", "serial8250:0.0", "serial8250", "4"},  // a UART
      {"ttyS1", "serial8250:0.1", "serial8250", "0"},  // no UART there
      {"ttyS2", "", "", ""},                           // nothing known
      {"tty0", "", "", ""},                            // a console, not a serial port
      {"ttyUSBx", "", "", ""},
      {"ttyUSB10", "", "", ""},                              // after ttyUSB2, not before
      {"ttyUSB2", "usb1/1-3/1-1:1.0/ttyUSB2", "ch341", ""},  // a quote in its name
  };
  for (const FakeTty& tty : ttys) {
    addTty(root, tty);
  }
  // Since Linux 6.3 a UART's terminal hangs from the serial core's port and controller
  // devices ("serial-base"), below the device whose driver knows the hardware.
  addTty(root, {"ttyS3", "pnp0/00:00/00:00:0/00:00:0.0", "port", "4"});
  const fs::path hardware = root / "sys/devices/pnp0/00:00";
  const auto link = [&root](const fs::path& device, const std::string& to) {
    fs::create_directories(root / to);
    fs::create_directory_symlink(root / to, device);
  };
  link(hardware / "00:00:0/00:00:0.0/subsystem", "sys/bus/serial-base");
  link(hardware / "00:00:0/subsystem", "sys/bus/serial-base");
  link(hardware / "00:00:0/driver", "sys/bus/serial-base/drivers/ctrl");
  link(hardware / "driver", "sys/bus/pnp/drivers/serial");
  fs::create_directories(root / "dev/serial/by-id");
  fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
  fs::create_symlink("usb-loop", root / "dev/serial/by-id/usb-loop");  // names itself: no port
  std::vector<std::string> lines;
  for (const serial::SerialPort& port : serial::listPorts(root.string())) {
    lines.push_back(serial::portLine(port));
  }
  const std::string byId =
      "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0: -> /dev/ttyUSB0, driver ftdi_sio, USB "
      "0403:6001 \"FT232R USB UART\" serial A10K3VQB";
  const std::vector<std::string> expected = {
      byId,
      "/dev/ttyACM0: driver cdc_acm, USB 2341:0043 \"Uno\"",
      "/dev/ttyS0: driver serial8250",
      "/dev/ttyS3: driver serial",
      "/dev/ttyUSB0: driver ftdi_sio, USB 0403:6001 \"FT232R USB UART\" serial A10K3VQB",
      "/dev/ttyUSB2: driver ch341, USB 1a86:7523 \"CH340 \\\"serial\\\"\"",
      "/dev/ttyUSB10",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(serial::listPorts((root / "nothing").string()).empty());
}

}  // namespace

// The verdict a person reads first: never "Card good" for a card that is not, and an unread
// track 3 named rather than shown as the byte in its place.
TEST(Verdict, LeadsWithWhatTheCardIs) {
  using encoding::Verdict;
  const auto write = [](std::int16_t code, Verdict verdict, bool readBack, const char* why) {
    encoding::WriteResult result;
    result.code = code;
    result.verdict = verdict;
    result.readBack = readBack;
    result.why = why;
    return encoding::writeVerdict(result,
                                  "errWriteFailed (-6): the device could not write the card");
  };
  EXPECT_EQ(write(0, Verdict::verified, true, ""), "Card good");
  EXPECT_EQ(write(0, Verdict::unchecked, false, ""), "Written, not checked");
  EXPECT_EQ(write(0, Verdict::unreadable, true, "track 3 could not be read back"),
            "Not good: track 3 could not be read back");
  EXPECT_EQ(write(0, Verdict::unchecked, true, "the read-back was interrupted by SIGINT"),
            "Not good: the read-back was interrupted by SIGINT");
  EXPECT_EQ(write(-6, Verdict::unchecked, true, ""),
            "Not good: the device could not write the card");
  const std::string unread("1234|\0", 6);
  EXPECT_EQ(encoding::readVerdict(23, 6, unread, "ok (6): 6 bytes read"),
            "Track 3 could not be read");
  EXPECT_EQ(encoding::readVerdict(23, 9, "1234|5678", "ok (9)"), "Card read");
  EXPECT_EQ(
      encoding::readVerdict(2, -4, "", "errReadFailed (-4): the device could not read the card"),
      "Nothing read: the device could not read the card");
  EXPECT_EQ(encoding::readableData(23, unread), "1234|");
  EXPECT_EQ(encoding::readableData(23, std::string("1234|567\0", 9)), "1234|");  // no partial track
  EXPECT_EQ(encoding::readableData(2, std::string("12\0", 3)),
            std::string("12\0", 3));  // a byte of track 2
}
