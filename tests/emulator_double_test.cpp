// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-emulator as a device double a host can trust: after a transaction cut short (a write
// ended by the deadline, a reply ended by an overflow or a new command) the next one gets
// what a fresh emulator would give; its card holds what a card holds; its memory stays flat
// whatever a host sends. Through msf-host, and through a raw terminal where the bytes matter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/emulator_fixture.h"
#include "tests/process.h"

namespace {

using namespace std::chrono_literals;
using emulatorrun::Emulator;

// The device's side of the conversation.
const std::string reset =
    "\x1b"
    "0";
const std::string readTwo = "\x1b]";
const std::string readThree = "\x1bT]";
const std::string readBoth =
    "\x1b"
    "B]";
const std::string status = "\x1bj";
const std::string writeStart = "\x1bt";
const std::string writeEnd = "\x1d\x1b\\";

std::string write(const std::string& data) { return reset + writeStart + data + writeEnd + status; }
std::string answer(const std::string& data) { return "\x1bs" + data + "?"; }

// The trace with its times left out.
std::string untimed(const std::string& err) {
  static const std::regex time("trace +[0-9.]+ ms");
  return std::regex_replace(err, time, "trace");
}

// ---- Through msf-host --------------------------------------------------------------------

struct CutShort {
  const char* name;
  std::vector<std::string> options;  // the emulator's
  std::vector<std::string> cut;      // a transaction that ends before the device is done
  int cutStatus;
  std::string cutErr;
  std::vector<std::string> next;  // run on it and on a fresh emulator: the same run
  int nextStatus;
  std::string nextOut;
};

void PrintTo(const CutShort& c, std::ostream* out) { *out << c.name; }

const std::string pTrack(200, 'p');
const std::string fives(200, '5');
const std::string sixes(200, '6');

// clang-format off
const CutShort cutShorts[] = {
    // The deadline ends the write amid its data at this rate: the device must not take what
    // follows as more data.
    {"WriteEndedByTheDeadline", {"--pace", "--baud", "115200", "--card", "11|22"},
     {"--deadline", "1", "write", "2", std::string(100000, '1')}, 12,
     "the deadline of 1 s passed", {"write", "2", "99", "read", "23"}, 0, "99|22\n"},
    // The rest of the reply, all "p", is still going out when the next host writes.
    {"PacedReplyEndedByAnOverflow",
     {"--lenient", "--pace", "--fail-writes", "--card", pTrack + "|" + pTrack}, {"read", "23"}, 13,
     "errOverflow (-3)", {"write", "3", "99"}, 16, ""},
    {"ReplyEndedByAnOverflow", {"--lenient", "--card", fives + "|" + sixes}, {"read", "23"}, 13,
     "errOverflow (-3)", {"write", "3", "99", "read", "3"}, 0, "99\n"},
};
// clang-format on

class EmulatorCutShort : public Emulator, public ::testing::WithParamInterface<CutShort> {};

TEST_P(EmulatorCutShort, NextTransactionGetsWhatAFreshEmulatorGives) {
  const CutShort& c = GetParam();
  const auto emulator = start(c.options);
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  const process::Finished cut = host(c.cut);
  EXPECT_EQ(cut.status, c.cutStatus) << cut.err;
  EXPECT_NE(cut.err.find(c.cutErr), std::string::npos) << cut.err;

  std::vector<std::string> traced = {"--trace"};
  traced.insert(traced.end(), c.next.begin(), c.next.end());
  const process::Finished next = host(traced);
  EXPECT_EQ(next.status, c.nextStatus) << next.err;
  EXPECT_EQ(next.out, c.nextOut);

  std::vector<std::string> argv = {MSF_EMULATOR_PATH, "--link", folder_ + "/fresh"};
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  process::Background fresh(argv);
  ASSERT_FALSE(fresh.readLine().empty()) << fresh.err();
  traced.insert(traced.begin(), {MSF_HOST_PATH, "--port", folder_ + "/fresh"});
  const process::Finished fromFresh = process::run(traced);
  EXPECT_EQ(next.status, fromFresh.status);
  EXPECT_EQ(next.out, fromFresh.out);
  EXPECT_EQ(untimed(next.err), untimed(fromFresh.err));
  EXPECT_EQ(emulator->stop(SIGTERM), 0) << emulator->err();
}

INSTANTIATE_TEST_SUITE_P(Emulator, EmulatorCutShort, ::testing::ValuesIn(cutShorts),
                         [](const auto& test) { return std::string(test.param.name); });

struct HostStep {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string errHas;
};

struct CardCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<HostStep> steps;  // one msf-host each, on one emulator
};

void PrintTo(const CardCase& c, std::ostream* out) { *out << c.name; }

const std::string failed = "errWriteFailed (-6)";
const std::string fullTwo(37, '2');
const std::string fullThree(104, '3');
const std::string overTwo(38, '2');
const std::string overThree(105, '3');

// clang-format off
const CardCase cardCases[] = {
    {"StandardCard", {"--card", "11|22"}, {
        {{"write", "2", overTwo}, 16, "", failed},
        {{"write", "3", overThree}, 16, "", failed},
        {{"write", "2", "1x"}, 16, "", "warning: write 2 \"1x\": track 2 of a standard card "
         "holds only the characters 0123456789:;<=>; this text has \"x\" at place 2"},
        {{"write", "3", "x"}, 16, "", failed},
        {{"write", "23", "33|x"}, 16, "", failed},  // track 2 is kept as well
        {{"write", "23", overTwo + "|3"}, 16, "", failed},
        {{"read", "23"}, 0, "11|22\n", "ok (5)"},
        {{"write", "23", fullTwo + "|" + fullThree}, 0, "", "ok (0): written"},
        {{"read", "23"}, 0, fullTwo + "|" + fullThree + "\n", "ok (142)"},
    }},
    {"LenientCard", {"--lenient", "--card", "11|22"}, {
        {{"write", "2", overTwo}, 0, "", "ok (0): written"},
        {{"write", "3", overThree}, 0, "", "ok (0): written"},
        {{"read", "23"}, 0, overTwo + "|" + overThree + "\n", "ok (144)"},
        {{"write", "23", "1x|y"}, 0, "", "ok (0): written"},
        {{"read", "23"}, 0, "1x|y\n", "ok (4)"},
        {{"write", "2", std::string(201, '2')}, 16, "", failed},
        {{"read", "2"}, 0, "1x\n", "ok (2)"},
    }},
    // Every write answers "p" and is damaged; seed 1 draws an unreadable track 3 first, then
    // a changed character.
    {"WeakWrites", {"--weak-writes", "1", "--seed", "1", "--card", "11|22"}, {
        {{"write", "23", "1234|5678"}, 0, "", "ok (0): written"},
        {{"read", "3"}, 14, "", "errReadFailed (-4)"},
        {{"write", "3", "5678"}, 0, "", "ok (0): written"},
        {{"read", "23"}, 0, "1234|5>78\n", "ok (9)"},
    }},
    {"NoWeakWrites", {"--weak-writes", "0", "--card", "11|22"}, {
        {{"write", "23", "1234|5678"}, 0, "", "ok (0): written"},
        {{"read", "23"}, 0, "1234|5678\n", "ok (9)"},
    }},
    // The answers wait for the swipe: longer than a host's 100 ms for a byte, and they come.
    {"SwipeDelay", {"--swipe-delay", "0.3", "--card", "11|22"}, {
        {{"--timeout-unit-ms", "10", "read", "2"}, 12, "", "errNoAnswer (-2)"},
        {{"read", "2"}, 0, "11\n", "ok (2)"},
        {{"--timeout-unit-ms", "10", "write", "2", "55"}, 12, "", "errNoAnswer (-2)"},
        {{"write", "2", "66", "read", "2"}, 0, "66\n", "ok (2)"},
    }},
    {"PacedSwipeDelay", {"--pace", "--swipe-delay", "0.3", "--card", "11|22"}, {
        {{"--timeout-unit-ms", "10", "read", "2"}, 12, "", "errNoAnswer (-2)"},
        {{"read", "23"}, 0, "11|22\n", "ok (5)"},
    }},
};
// clang-format on

class EmulatorCard : public Emulator, public ::testing::WithParamInterface<CardCase> {};

TEST_P(EmulatorCard, WritesWhatACardHolds) {
  const auto emulator = start(GetParam().options);
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  for (const HostStep& step : GetParam().steps) {
    const process::Finished run = host(step.args);
    EXPECT_EQ(run.status, step.status) << step.args.back() << "\n" << run.err;
    EXPECT_EQ(run.out, step.out) << step.args.back();
    EXPECT_NE(run.err.find(step.errHas), std::string::npos) << run.err;
  }
  EXPECT_EQ(emulator->stop(SIGTERM), 0) << emulator->err();
}

INSTANTIATE_TEST_SUITE_P(Emulator, EmulatorCard, ::testing::ValuesIn(cardCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Through a raw terminal --------------------------------------------------------------

// The port opened as a host opens a serial port, without the plug-in: every byte as it goes.
class RawPort {
 public:
  explicit RawPort(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~RawPort() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  [[nodiscard]] bool ok() const { return fd_ >= 0; }

  [[nodiscard]] bool send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t sent = ::write(fd_, bytes.data(), bytes.size());
      if (sent <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // What comes until `count` bytes have, or the line has been quiet for `quiet`.
  [[nodiscard]] std::string read(std::size_t count, std::chrono::milliseconds quiet) const {
    std::string got;
    pollfd ready{fd_, POLLIN, 0};
    while (got.size() < count && poll(&ready, 1, static_cast<int>(quiet.count())) > 0) {
      char bytes[512];
      const ssize_t n = ::read(fd_, bytes, std::min(sizeof bytes, count - got.size()));
      if (n <= 0) {
        break;
      }
      got.append(bytes, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Sends, then takes the whole answer: the bytes expected, and whatever else comes before
  // the line is quiet.
  [[nodiscard]] std::string exchange(std::string_view bytes, std::size_t expected) const {
    if (!send(bytes)) {
      return "(send failed)";
    }
    std::string got = read(expected, process::patience);
    return got + read(SIZE_MAX, 50ms);
  }

  // Bytes waiting for the host to read them.
  [[nodiscard]] std::size_t unread() const {
    int count = 0;
    return ioctl(fd_, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
  }

  // Waits until at least `count` bytes wait; false if not within the bound.
  [[nodiscard]] bool awaitUnread(std::size_t count) const {
    const auto until = std::chrono::steady_clock::now() + process::patience;
    while (unread() < count) {
      if (std::chrono::steady_clock::now() >= until) {
        return false;
      }
      std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(20ms);  // time for anything more that would come
    return true;
  }

 private:
  int fd_;
};

struct RawStep {
  std::string send;
  std::string reply;  // every byte the device sends after it
};

struct RawCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<RawStep> steps;
};

void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> twoTracks = {"--card", "11|22"};

// clang-format off
const RawCase rawCases[] = {
    {"ResetDropsAWriteInProgress", twoTracks, {
        {reset + writeStart + "99" + reset, ""},
        {status, "p"},
        {readBoth, answer("11A22")}}},
    {"OtherCommandEndsAWriteUnwritten", twoTracks, {
        {reset + writeStart + "99" + status, "q"},
        {readBoth, answer("11A22")}}},
    {"ReadEndingAWriteLeavesItFailed", twoTracks, {
        {reset + writeStart + "99" + readTwo, answer("11")},
        {status, "q"},
        {reset + status, "p"}}},
    {"ResetForgetsAFailedStatus", twoTracks, {
        {write("1x"), "q"},
        {reset + status, "p"},
        {readBoth, answer("11A22")}}},
    {"WriteBeyondBothTracks", twoTracks, {
        {write(std::string(150, '1')), "q"},
        {readBoth, answer("11A22")}}},
    {"WriteOfBothFailsWhole", twoTracks, {
        {write("99A" + std::string(108, '3')), "q"},
        {readBoth, answer("11A22")}}},
    {"EndOfDataNeedsItsFirstByte", twoTracks, {
        {reset + writeStart + "99\x1b\\" + status, "q"},
        {readBoth, answer("11A22")}}},
    {"WriteOfTrackThree", twoTracks, {
        {write("A33"), "p"},
        {readThree, answer("33")},
        {status, "p"}}},
    {"LenientWritesAnyByte", {"--lenient", "--card", "11|22"}, {
        {write("a\x01"), "p"},
        {readTwo, answer("a\x01")}}},
};
// clang-format on

class EmulatorRaw : public Emulator, public ::testing::WithParamInterface<RawCase> {};

TEST_P(EmulatorRaw, AnswersByteForByte) {
  const auto emulator = start(GetParam().options);
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  const RawPort port(link_);
  ASSERT_TRUE(port.ok());
  for (const RawStep& step : GetParam().steps) {
    EXPECT_EQ(port.exchange(step.send, step.reply.size()), step.reply) << step.send;
  }
  EXPECT_EQ(emulator->stop(SIGTERM), 0) << emulator->err();
}

INSTANTIATE_TEST_SUITE_P(Emulator, EmulatorRaw, ::testing::ValuesIn(rawCases),
                         [](const auto& test) { return std::string(test.param.name); });

// What the log says of each write: the track or tracks, in msf-host's words, the text of
// each, and the "|" between them; a write beyond both tracks by its size, GS not counted.
struct LogCase {
  const char* name;
  std::vector<std::string> options;
  std::string send;
  std::string reply;
  std::string line;  // a line of the log, "msf-emulator: " left out
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const LogCase logCases[] = {
    {"TrackTwo", twoTracks, write("99"), "p", "write 2 \"99\": card now \"99|22\""},
    {"TrackThree", twoTracks, write("A77"), "p", "write 3 \"77\": card now \"11|77\""},
    {"BothTracks", twoTracks, write("111A222"), "p",
     "write 23 \"111|222\": card now \"111|222\""},
    {"BarInTheData", {"--lenient", "--card", "1|2"}, write("4|4A5"), "p",
     "write 23 \"4\\x7c4|5\": card now \"4\\x7c4|5\""},
    {"Redacted", {"--redact", "--card", "1|2"}, write("A77"), "p",
     "write 3 \"00\": card now \"0|00\""},
    {"DroppedByAReset", twoTracks, reset + writeStart + "9A8" + reset + status, "p",
     "write 23 \"9|8\": dropped by a reset, card kept"},
    {"BothTracksFull", twoTracks, write(fullTwo + "A" + fullThree), "p",
     "write 23 \"" + fullTwo + "|" + fullThree + "\": card now"},
    {"OneByteBeyondBothTracks", twoTracks, write(fullTwo + "A" + fullThree + "3"), "q",
     "write of 143 bytes: refused, more than both tracks of a card hold; card kept"},
    {"FarBeyondBothTracks", twoTracks, write(std::string(1000, '1')), "q",
     "write of 1000 bytes: refused"},
};
// clang-format on

class EmulatorLog : public Emulator, public ::testing::WithParamInterface<LogCase> {};

TEST_P(EmulatorLog, NamesEachWrite) {
  std::vector<std::string> options = {"--log"};
  options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
  const auto emulator = start(options);
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  const RawPort port(link_);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(port.exchange(GetParam().send, GetParam().reply.size()), GetParam().reply);
  ASSERT_EQ(emulator->stop(SIGTERM), 0);
  EXPECT_NE(emulator->err().find("msf-emulator: " + GetParam().line), std::string::npos)
      << emulator->err();
}

INSTANTIATE_TEST_SUITE_P(Emulator, EmulatorLog, ::testing::ValuesIn(logCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A reply the host has begun to read, then a new command: what it has not read of the first
// reply is gone, and the second one comes whole.
TEST_F(Emulator, NewCommandEndsTheUnreadRestOfAReply) {
  const auto emulator = start({"--lenient", "--card", fives + "|" + sixes});
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  const RawPort port(link_);
  ASSERT_TRUE(port.ok());
  ASSERT_TRUE(port.send(readTwo));
  EXPECT_EQ(port.read(3, process::patience), "\x1bs5");
  // The second reply is longer than what is left of the first, so a count shows it whole.
  const std::string second = answer(fives + "A" + sixes);
  ASSERT_TRUE(port.send(readBoth));
  ASSERT_TRUE(port.awaitUnread(second.size()));
  EXPECT_EQ(port.read(SIZE_MAX, 50ms), second);
  EXPECT_EQ(emulator->stop(SIGTERM), 0) << emulator->err();
}

// At a slow line rate the host reads the first reply as it comes: the new command ends it
// before its end, and the second reply comes whole.
TEST_F(Emulator, NewCommandEndsAPacedReply) {
  const auto emulator =
      start({"--lenient", "--pace", "--baud", "2400", "--card", fives + "|" + sixes});
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  const RawPort port(link_);
  ASSERT_TRUE(port.ok());
  ASSERT_TRUE(port.send(readTwo));
  EXPECT_EQ(port.read(3, process::patience), "\x1bs5");
  ASSERT_TRUE(port.send(readThree));
  std::string got;
  while (!got.ends_with('?')) {
    const std::string more = port.read(1, process::patience);
    ASSERT_FALSE(more.empty()) << got;
    got += more;
  }
  // What came of the first reply while the command was on its way and the device took it
  // in: a few bytes on an idle machine, more on a loaded one, never the whole rest (199 bytes,
  // 0.8 s at 2400 baud), which is the operation's own bound.
  const std::size_t rest = got.find_first_not_of('5');
  EXPECT_LT(rest, fives.size() - 1) << got;
  EXPECT_EQ(got.substr(rest), answer(sixes));
  EXPECT_EQ(emulator->stop(SIGTERM), 0) << emulator->err();
}

// The resident memory of a process, in kB; -1 when it cannot be read.
long residentKb(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("VmRSS:")) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

// Far more data than a card holds after ESC "t": the device drops what it cannot keep, its
// memory stays where it was, and it answers as before.
TEST_F(Emulator, MemoryStaysFlatWhateverAWriteSends) {
  const auto emulator = start(twoTracks);
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  const RawPort port(link_);
  ASSERT_TRUE(port.ok());
  ASSERT_EQ(port.exchange(reset + readBoth, 8), answer("11A22"));
  const long before = residentKb(emulator->pid());
  ASSERT_GT(before, 0);
  ASSERT_TRUE(port.send(reset + writeStart));
  const std::string megabyte(1 << 20, '1');
  constexpr int megabytes = 32;
  for (int sent = 0; sent < megabytes; ++sent) {
    ASSERT_TRUE(port.send(megabyte));
  }
  EXPECT_EQ(port.exchange(writeEnd + status, 1), "q");
  const long after = residentKb(emulator->pid());
  // Generous: any copy of the data would show as megabytes.
  EXPECT_LT(after - before, 8 * 1024) << before << " kB before, " << after << " kB after";
  EXPECT_EQ(port.exchange(write("99"), 1), "p");
  EXPECT_EQ(port.exchange(readBoth, 8), answer("99A22"));
  EXPECT_EQ(emulator->stop(SIGTERM), 0) << emulator->err();
}

}  // namespace
