// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-emulator as a separate program that hosts open by path, and the emulated device's
// pty server ending promptly whatever it is doing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/pty_device.h"
#include "startup/startup.h"
#include "tests/emulator_fixture.h"
#include "tests/process.h"
#include "tq_version.h"

namespace {

std::string linkTarget(const std::string& path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

using emulatorrun::Emulator;

TEST_F(Emulator, FirstLineNamesARawTerminalBehindTheLink) {
  const auto emulator = start({});
  ASSERT_TRUE(terminal_.starts_with("/dev/pts/")) << terminal_ << emulator->err();
  EXPECT_EQ(linkTarget(link_), terminal_);
  const int fd = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  close(fd);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
  EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | ISTRIP), 0U);
  EXPECT_EQ(settings.c_oflag & OPOST, 0U);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

struct ReadBack {
  const char* name;
  std::vector<std::string> options;
  std::string track;
  std::string text;
  std::string shown;  // what `read 23` prints afterwards
};

void PrintTo(const ReadBack& c, std::ostream* out) { *out << c.name; }

// clang-format off
const ReadBack readBacks[] = {
    {"TrackTwo", {"--card", "11|22"}, "2", "1234567890", "1234567890|22\n"},
    {"TrackThree", {"--card", "11|22"}, "3", "777", "11|777\n"},
    {"BothTracks", {}, "23", "55|66", "55|66\n"},
    {"Paced", {"--pace", "--baud", "115200", "--card", "1|2"}, "23", "3|4", "3|4\n"},
    {"StatusNoise", {"--status-noise", "x\x1bz", "--card", "1|2"}, "2", "9", "9|2\n"},
    {"PacedWithLeadingZero", {"--pace", "--baud", "0115200", "--card", "1|2"}, "2", "3",
     "3|2\n"},
    {"UnreadableWithLeadingZero", {"--unreadable-track", "03", "--card", "1|2"}, "2", "5",
     "5|\n"},
};
// clang-format on

class EmulatorReadBack : public Emulator, public ::testing::WithParamInterface<ReadBack> {};

// One host process writes, the next one reads what it wrote: the card outlives both.
TEST_P(EmulatorReadBack, NextHostReadsWhatOneWrote) {
  const ReadBack& c = GetParam();
  const auto emulator = start(c.options);
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  const process::Finished write = host({"write", c.track, c.text});
  EXPECT_EQ(write.status, 0) << write.err;
  const process::Finished read = host({"read", "23"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, c.shown);
  EXPECT_EQ(emulator->stop(SIGTERM), 0) << emulator->err();
}

INSTANTIATE_TEST_SUITE_P(Emulator, EmulatorReadBack, ::testing::ValuesIn(readBacks),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Emulator, LogShowsEachCommandItsDataAndTheAnswer) {
  const auto emulator = start({"--log", "--card", "1|2"});
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  EXPECT_EQ(host({"write", "23", "3|4", "read", "3"}).status, 0);
  ASSERT_EQ(emulator->stop(SIGTERM), 0);
  const std::string log = emulator->err();
  const std::vector<std::string> expected = {
      "msf-emulator: reset\n",
      "msf-emulator: write 23 \"3|4\": card now \"3|4\"\n",
      "msf-emulator: status: sent \"p\"\n",
      "msf-emulator: read track 3: sent \"\\x1bs4?\"\n",
      "msf-emulator: status: sent \"p\"\n",
  };
  EXPECT_EQ(process::firstMissingInOrder(log, expected), "") << log;
}

// With --redact the data in the log is masked: what the host wrote, the card it made and the
// answer to a read; the commands, framing and status answers are as they were.
TEST_F(Emulator, RedactedLogMasksTheCardData) {
  const auto emulator = start({"--log", "--redact", "--card", "1|2", "--status-noise", "9"});
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  EXPECT_EQ(host({"write", "23", "35|46", "read", "23"}).status, 0);
  EXPECT_EQ(host({"read", "23"}).out, "35|46\n");
  ASSERT_EQ(emulator->stop(SIGTERM), 0);
  const std::string log = emulator->err();
  const std::vector<std::string> expected = {
      "msf-emulator: write 23 \"00|00\": card now \"00|00\"\n",
      "msf-emulator: status: sent \"9p\"\n",
      "msf-emulator: read tracks 2 and 3: sent \"\\x1bs00A00?\"\n",
  };
  EXPECT_EQ(process::firstMissingInOrder(log, expected), "") << log;
  // No quoted data holds a digit of the card, the ESC shown as \x1b aside.
  const std::string quoted = std::regex_replace(log, std::regex(R"(\\x1b)"), "");
  EXPECT_FALSE(std::regex_search(quoted, std::regex(R"("[^"\n]*[1-8][^"\n]*")"))) << log;
}

// A refusal names the character a card cannot hold as the log shows the data: masked.
TEST_F(Emulator, RedactedLogMasksARefusedWrite) {
  const auto emulator = start({"--log", "--redact", "--card", "11"});
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  EXPECT_EQ(host({"write", "2", "7x"}).status, 16);
  ASSERT_EQ(emulator->stop(SIGTERM), 0);
  const std::string log = emulator->err();
  EXPECT_NE(log.find("msf-emulator: write 2 \"0X\": refused, track 2 of a standard card holds "
                     "only the characters 0123456789:;<=>; this text has \"X\" at place 2; "
                     "card kept\n"),
            std::string::npos)
      << log;
  // The first line names the link in the test's random folder, which may hold the text.
  EXPECT_EQ(process::without(process::without(log, folder_), terminal_).find("7x"),
            std::string::npos)
      << log;
}

class EmulatorStop : public Emulator, public ::testing::WithParamInterface<int> {};

TEST_P(EmulatorStop, ExitsZeroAndRemovesTheLink) {
  const auto emulator = start({});
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  ASSERT_TRUE(exists(link_));
  EXPECT_EQ(emulator->stop(GetParam()), 0) << emulator->err();
  EXPECT_FALSE(exists(link_));
}

INSTANTIATE_TEST_SUITE_P(Emulator, EmulatorStop, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

TEST_F(Emulator, ReplacesAnEarlierLink) {
  ASSERT_EQ(symlink("/dev/pts/nonexistent", link_.c_str()), 0);
  const auto emulator = start({});
  EXPECT_EQ(linkTarget(link_), terminal_) << emulator->err();
  EXPECT_EQ(emulator->stop(SIGTERM), 0);
  EXPECT_FALSE(exists(link_));
}

// Restarted on the same link while the first still runs: the first one's end leaves the
// second one's link alone.
TEST_F(Emulator, LeavesALinkThatIsNoLongerItsOwn) {
  const auto first = start({});
  const std::string firstTerminal = terminal_;
  const auto second = start({});
  ASSERT_NE(firstTerminal, terminal_);
  EXPECT_EQ(first->stop(SIGTERM), 0);
  EXPECT_EQ(linkTarget(link_), terminal_);
  EXPECT_EQ(second->stop(SIGTERM), 0);
  EXPECT_FALSE(exists(link_));
}

TEST_F(Emulator, NeverReplacesAFile) {
  std::ofstream(link_) << "keep";
  const auto emulator = start({});
  EXPECT_EQ(terminal_, "");
  EXPECT_EQ(emulator->wait(), 1);
  EXPECT_NE(emulator->err().find("is not a symbolic link"), std::string::npos) << emulator->err();
  std::ifstream kept(link_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

// A child in a session of its own without a controlling terminal opens the port without
// O_NOCTTY, as Wine's server does; 0 when that did not make it its controlling terminal.
int openerTakesNoTerminal(const std::string& port) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (open(port.c_str(), O_RDWR | O_NONBLOCK) < 0) {
      _exit(2);
    }
    _exit(open("/dev/tty", O_RDWR) < 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Emulator, OpenerWithoutNoCttyDoesNotTakeThePort) {
  const auto emulator = start({});
  ASSERT_FALSE(terminal_.empty()) << emulator->err();
  EXPECT_EQ(openerTakesNoTerminal(link_), 0);
  // The same opener does take a pseudo-terminal that nobody holds.
  std::string error;
  const auto bare = emulator::PtyDevice::start({}, {}, 0, error);
  ASSERT_NE(bare, nullptr) << error;
  EXPECT_EQ(openerTakesNoTerminal(bare->portPath()), 1);
  // And the port still serves.
  EXPECT_EQ(host({"write", "2", "5", "read", "2"}).out, "5\n");
}

struct BadCommandLine {
  const char* name;
  std::vector<std::string> args;
  std::string errHas;
};

void PrintTo(const BadCommandLine& c, std::ostream* out) { *out << c.name; }

const std::string overTrackTwo(38, '1');

const BadCommandLine badCommandLines[] = {
    {"UnreadableTrackFour", {"--unreadable-track", "4"}, "--unreadable-track"},
    {"BaudWithoutPace", {"--baud", "19200"}, "--baud requires --pace"},
    {"BaudNotANumber", {"--pace", "--baud", "fast"}, "--baud"},
    {"CardAndNoCard", {"--card", "1", "--no-card"}, "excludes"},
    {"UnknownOption", {"--bogus"}, "--bogus"},
    {"StrayArgument", {"serve"}, "serve"},
    {"LinkWithoutPath", {"--link"}, "--link"},
    {"BaudInHex",
     {"--pace", "--baud", "0x2580"},
     "--baud: \"0x2580\" is not a whole number of baud from 50 to 4000000\n"},
    {"BaudWithExponent", {"--pace", "--baud", "1e3"}, "--baud: \"1e3\" is not a whole number"},
    {"BaudTooLow", {"--pace", "--baud", "49"}, "--baud: \"49\" is not a whole number"},
    {"UnreadableTrackInHex",
     {"--unreadable-track", "0x3"},
     "--unreadable-track: \"0x3\" is not one of 2, 3\n"},
    {"EmptyCard", {"--card", ""}, "--card: the value is empty: give TRACK2|TRACK3 or TRACK2"},
    {"EmptyStatusNoise", {"--status-noise", ""}, "--status-noise: the value is empty: give"},
    {"EmptyLink", {"--link", ""}, "--link: the value is empty: give the path of the link"},
    {"EmptyReplay", {"--replay", ""}, "--replay: the value is empty: give the capture file"},
    {"CardTooLong",
     {"--card", overTrackTwo + "|1"},
     "msf-emulator: --card: track 2 of a standard card holds 37 characters of data (the device "
     "adds the sentinels and the LRC); this text has 38 (--lenient takes it)"},
    {"CardTrackThreeTooLong",
     {"--card", "1|" + std::string(105, '3')},
     "track 3 of a standard card holds 104 characters of data (the device adds the sentinels "
     "and the LRC); this text has 105"},
    {"CardWithALetter",
     {"--card", "12|3x"},
     "--card: track 3 of a standard card holds only the characters 0123456789:;<=>; this text "
     "has \"x\" at place 2 (--lenient takes it)"},
    {"CardBeyondLenient",
     {"--lenient", "--card", std::string(201, 'x')},
     "--card: track 2 holds at most 200 bytes, even with --lenient; this text has 201"},
    {"LenientWithReplay", {"--lenient", "--replay", "capture.jsonl"}, "excludes"},
    {"ReplayOfAFolder",
     {"--replay", "/tmp"},
     "cannot replay /tmp: is a folder, not a capture file"},
    {"WeakWritesOverOne",
     {"--weak-writes", "1.5"},
     "--weak-writes: \"1.5\" is not a rate from 0 to 1 (such as 0.3)"},
    {"WeakWritesWithReplay", {"--weak-writes", "0.5", "--replay", "capture.jsonl"}, "excludes"},
    {"SeedWithoutWeakWrites", {"--seed", "7"}, "--seed requires --weak-writes"},
    {"SeedBeyondThirtyTwoBits",
     {"--weak-writes", "1", "--seed", "4294967296"},
     "--seed: \"4294967296\" is not a whole number from 0 to 4294967295"},
    {"SwipeDelayTooLong",
     {"--swipe-delay", "601"},
     "--swipe-delay: \"601\" is not a number of seconds from 0.001 to 600"},
    {"ReplayPathQuoted",
     {"--replay", "/nonexistent/cap\nture.jsonl"},
     "cannot replay \"/nonexistent/cap\\x0ature.jsonl\": No such file or directory\n"},
};

class EmulatorCommandLine : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(EmulatorCommandLine, ExitsTwoWithAMessage) {
  std::vector<std::string> argv = {MSF_EMULATOR_PATH};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  const process::Finished run = process::run(argv);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("msf-emulator: ")) << run.err;
  EXPECT_NE(run.err.find(GetParam().errHas), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Emulator, EmulatorCommandLine, ::testing::ValuesIn(badCommandLines),
                         [](const auto& test) { return std::string(test.param.name); });

// A closed standard output is not taken by the pseudo-terminal: the port's path cannot be
// written, and it says so.
TEST_F(Emulator, ClosedStandardOutputIsAFailure) {
  const process::Finished run = process::runWithOutput({MSF_EMULATOR_PATH, "--link", link_}, -1);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("msf-emulator: cannot write the port's path to standard output: Bad "
                         "file descriptor"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(exists(link_));
}

TEST(EmulatorOutput, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* option : {"--help", "--version"}) {
    for (const bool closed : {false, true}) {
      const int out = closed ? -1 : open("/dev/full", O_WRONLY | O_CLOEXEC);
      const process::Finished run = process::runWithOutput({MSF_EMULATOR_PATH, option}, out);
      if (out >= 0) {
        close(out);
      }
      EXPECT_EQ(run.status, 1) << option << (closed ? " closed" : " full");
      EXPECT_NE(run.err.find("msf-emulator: cannot write to standard output"), std::string::npos)
          << run.err;
    }
  }
}

// The longest name a folder takes: the link's temporary name is no longer than its own.
TEST_F(Emulator, LinkOfTheLongestName) {
  link_ = folder_ + "/" + std::string(255, 'p');
  const auto emulator = start({});
  ASSERT_TRUE(terminal_.starts_with("/dev/pts/")) << emulator->err();
  EXPECT_EQ(linkTarget(link_), terminal_);
  EXPECT_EQ(host({"write", "2", "5", "read", "2"}).out, "5\n");
  EXPECT_EQ(emulator->stop(SIGTERM), 0);
  EXPECT_FALSE(exists(link_));
}

TEST(EmulatorVersion, PrintsTheProjectsVersion) {
  const process::Finished run = process::run({MSF_EMULATOR_PATH, "--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("msf-emulator ") + TQ_VERSION + "\n");
}

// The pty server is stopped while a host has asked for a long reply and reads none of it.
struct BusyDevice {
  const char* name;
  std::size_t cardLength;
  int paceBaud;
};

void PrintTo(const BusyDevice& c, std::ostream* out) { *out << c.name; }

const BusyDevice busyDevices[] = {
    {"BlockedOnAFullTerminal", 16000, 0},
    {"PacingASlowLine", 200, 50},
};

class PtyDeviceEnd : public ::testing::TestWithParam<BusyDevice> {};

TEST_P(PtyDeviceEnd, EndsPromptlyWhateverItIsDoing) {
  std::string error;
  std::shared_ptr<emulator::PtyDevice> device = emulator::PtyDevice::start(
      {std::string(GetParam().cardLength, '5'), {}}, {}, GetParam().paceBaud, error);
  ASSERT_NE(device, nullptr) << error;
  const int host = open(device->portPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(host, 0);
  ASSERT_EQ(write(host, "\x1b]", 2), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it get stuck
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  std::thread([device = std::move(device), ended = std::move(ended)]() mutable {
    device.reset();
    ended.set_value();
  }).detach();
  EXPECT_EQ(end.wait_for(process::patience), std::future_status::ready);
  close(host);
}

INSTANTIATE_TEST_SUITE_P(Emulator, PtyDeviceEnd, ::testing::ValuesIn(busyDevices),
                         [](const auto& test) { return std::string(test.param.name); });

// msf-host's own emulator, asked for more than the plug-in's buffer takes and still sending
// the rest when msf-host is done.
TEST(HostEmulate, EndsPromptlyAfterALongCard) {
  const std::string track(200, '5');
  const process::Finished run = process::run({MSF_HOST_PATH, "--emulate", "--lenient", "--pace",
                                              "--card", track + "|" + track, "read", "23"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 13) << run.err;
  EXPECT_NE(run.err.find("errOverflow (-3)"), std::string::npos) << run.err;
}

// ---- No core file of a process that holds card data ------------------------------------

// The hard limit of a process's core file size, as /proc shows it: "0" when no core file can
// be written (the soft limit is at most the hard one). A sanitizer's runtime sets the soft
// limit itself.
std::string coreLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max core file size")) {
      std::istringstream words(line.substr(18));
      std::string soft;
      std::string hard;
      words >> soft >> hard;
      return hard;
    }
  }
  return "(none)";
}

struct CoreCase {
  const char* name;
  const char* allow;  // TQ4715_ALLOW_CORE, or nullptr for none
  bool cores;         // whether the programs keep the limits they were given
};

void PrintTo(const CoreCase& c, std::ostream* out) { *out << c.name; }

const CoreCase coreCases[] = {
    {"Refused", nullptr, false},
    {"AllowedForDebugging", "1", true},
    {"OnlyOneAllows", "yes", false},
};

class CoreFiles : public ::testing::TestWithParam<CoreCase> {
 protected:
  void SetUp() override {
    if (GetParam().allow != nullptr) {
      setenv(startup::allowCoreVariable, GetParam().allow, 1);
    }
  }
  void TearDown() override { unsetenv(startup::allowCoreVariable); }
};

// Both programs, as they run: a core file holds no card data, so they make none.
TEST_P(CoreFiles, BothProgramsAsTheyRun) {
  const std::string given = coreLimit(getpid());
  const std::string expected = GetParam().cores ? given : "0";
  process::Background emulator({MSF_EMULATOR_PATH});
  ASSERT_FALSE(emulator.readLine().empty()) << emulator.err();
  EXPECT_EQ(coreLimit(emulator.pid()), expected);
  process::Background host({MSF_HOST_PATH, "--emulate", "--no-card", "--trace", "--timeout-unit-ms",
                            "500", "read", "2"});
  for (int waited = 0; host.err().find("open") == std::string::npos && waited < 2000;
       waited += 5) {  // until it runs its transaction, well after its start
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(coreLimit(host.pid()), expected) << host.err();
}

// Not dumpable: no core file even where the system sends cores to a program, and the
// process's memory is closed to other processes of the user.
TEST_P(CoreFiles, ProcessIsNotDumpable) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    startup::refuseCoreFiles();
    _exit(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
  }
  EXPECT_EQ(process::awaitExit(child), GetParam().cores ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Startup, CoreFiles, ::testing::ValuesIn(coreCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- What could not start is named -----------------------------------------------------

struct StartCase {
  const char* name;
  std::vector<std::string> argv;
  int status;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

const StartCase startCases[] = {
    {"HostEmulate", {MSF_HOST_PATH, "--emulate", "read", "2"}, 7},
    {"Emulator", {MSF_EMULATOR_PATH}, 1},
};

class NoThread : public ::testing::TestWithParam<StartCase> {};

// A thread's stack larger than the memory allowed: the program itself starts, the emulated
// device's thread cannot, and the message says so rather than "Resource temporarily
// unavailable" alone.
TEST_P(NoThread, NamesWhatCouldNotStart) {
  if (const char* runner = std::getenv("TQ_TARGET_RUNNER"); runner != nullptr && *runner != 0) {
    GTEST_SKIP() << "under " << runner << " the limits are the emulator's, not the program's";
  }
  std::vector<std::string> argv = {
      "/bin/sh", "-c",
      "{ ulimit -s 1000000 && ulimit -v 400000; } 2>/dev/null || exit 77; exec \"$@\"", "sh"};
  argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
  const process::Finished run = process::run(argv);
  if (run.status == 77) {
    GTEST_SKIP() << "the hard limits here allow no such stack";
  }
  if (run.err.find("Sanitizer") != std::string::npos) {
    GTEST_SKIP() << "a sanitizer's runtime needs more memory than the limit: " << run.err;
  }
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  EXPECT_NE(run.err.find(": cannot start the emulated device's thread: Resource temporarily "
                         "unavailable (no memory for its stack, or no more threads allowed)\n"),
            std::string::npos)
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(Startup, NoThread, ::testing::ValuesIn(startCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
