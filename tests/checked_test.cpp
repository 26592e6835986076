// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The checked module's reports: each fault raised by a fake channel at a chosen call, in a
// process of its own (reports are once per process), and found in the log file exactly as
// the line on standard error; the first of each kind only; the abort it can be asked for;
// and the plug-in's answer to the host unchanged throughout.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "session/channel_table.h"
#include "tests/checked_clock.h"
#include "tests/fake_channel.h"
#include "tests/record_source.h"

namespace {

using fake::FakeChannel;

void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

// A record of the module under test with the channel attached, freed at the end.
struct Device {
  DeviceRecord* record = source::addDevice()();
  FakeChannel channel;
  Device() { channel.attach(*record); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device() { std::free(record); }
};

// A read of track 2 answered "1?p": open is call 1, the reset 2, the selection 3, the reads
// of the data 4 and 5, purge 6, the status request 7, the read of the status 8, close 9.
std::int16_t readOne(Device& device) {
  device.channel.reply("1?p");
  unsigned char buffer[200];
  return device.record->readCard(device.record, buffer, 2);
}

// A write of "12" to track 2 answered "p": the data is call 4.
std::int16_t writeOne(Device& device) {
  device.channel.reply("p");
  std::string text = "12";
  return device.record->writeCard(device.record, text.data(), 2);
}

// A transaction through record on a thread of its own, refused at its open, run to its end
// while the caller waits.
void transactionOnAnotherThread(Device& device, DeviceRecord& record) {
  device.channel.setOpenResult(-1);
  std::thread([&record] {
    unsigned char buffer[200];
    record.readCard(&record, buffer, 2);
  }).join();
}

// The fake channel's table at another address.
const ChannelOps copiedTable = session::ChannelTable<FakeChannel>::table;

struct FaultCase {
  const char* name;
  const char* id;
  std::int16_t (*scenario)(Device& device);
  std::int16_t result;  // the plug-in's answer, as the module without checks gives it
  const char* line;     // the report, an ECMAScript regular expression
  bool needsClock = false;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const FaultCase faultCases[] = {
    {"ReadOverrun", "read-overrun",
     [](Device& d) { d.channel.overrunAt(4); return readOne(d); }, 1,
     R"(read-overrun: read wrote outside its one-byte buffer \(transaction 1, call 4\))"},
    {"ReadResult", "read-result",
     [](Device& d) { d.channel.answerAt(5, 2); return readOne(d); }, -2,
     R"(read-result: read returned 2 for one byte \(transaction 1, call 5\))"},
    {"WriteResult", "write-result",
     [](Device& d) { d.channel.answerAt(4, 3); return writeOne(d); }, 0,
     R"(write-result: write returned 3 for 2 bytes \(transaction 1, call 4\))"},
    {"OverlapThroughTheRecord", "overlap",
     [](Device& d) {
       d.channel.hookAt(4, [&d] { transactionOnAnotherThread(d, *d.record); });
       return readOne(d);
     }, 1,
     R"(overlap: a second transaction through the same record while one runs on another thread \(transaction 2, call 1\))"},
    {"OverlapThroughTheHandle", "overlap",
     [](Device& d) {
       DeviceRecord other{};
       d.channel.attach(other);
       d.channel.hookAt(4, [&d, &other] {
         other.readCard = d.record->readCard;
         transactionOnAnotherThread(d, other);
       });
       return readOne(d);
     }, 1,
     R"(overlap: a second transaction through the same channel handle while one runs on another thread \(transaction 2, call 1\))"},
    {"ReentryThroughRead", "reentry",
     [](Device& d) {
       d.channel.hookAt(7, [&d] {
         unsigned char buffer[200];
         d.record->readCard(d.record, buffer, 0);
       });
       return readOne(d);
     }, 1,
     R"(reentry: readCard called from inside a channel call \(transaction 1, call 7\))"},
    {"ReentryThroughWrite", "reentry",
     [](Device& d) {
       d.channel.hookAt(1, [&d] {
         std::string text = "3";
         d.record->writeCard(d.record, text.data(), 0);
       });
       return writeOne(d);
     }, 0,
     R"(reentry: writeCard called from inside a channel call \(transaction 1, call 1\))"},
    {"ChannelSlotChanged", "slots-changed",
     [](Device& d) {
       d.channel.hookAt(2, [&d] { d.record->channel = &d; });
       return readOne(d);
     }, 1,
     R"(slots-changed: the record's channel slot changed during the transaction \(transaction 1, call 2\))"},
    {"OpsSlotChanged", "slots-changed",
     [](Device& d) {
       d.channel.hookAt(8, [&d] { d.record->ops = &copiedTable; });
       return readOne(d);
     }, 1,
     R"(slots-changed: the record's ops slot changed during the transaction \(transaction 1, call 8\))"},
    {"SlowPurge", "slow-purge",
     [](Device& d) {
       d.channel.hookAt(6, [] {
         std::this_thread::sleep_for(std::chrono::milliseconds{150});
       });
       return readOne(d);
     }, 1,
     // The hook sleeps 150 ms: a busy machine makes that longer, never shorter.
     R"(slow-purge: purge took (1[5-9]\d|[2-9]\d\d|\d{4,}) ms, more than 100 ms \(transaction 1, call 6\))"},
    {"Unbounded", "unbounded",
     [](Device& d) {
       d.channel.hookAt(5, [] { testclock::advance(std::chrono::seconds{121}); });
       return readOne(d);
     }, 1,
     R"(unbounded: the transaction has run 121 s, more than 120 s: the host sets no deadline \(transaction 1, call 5\))",
     true},
};
// clang-format on

// Each test gets a log file of its own, named in TQ4715_CHECK_LOG; TQ4715_CHECK is unset. A
// death test's child that runs the test again (Windows) finds its parent's name in
// TQ_TEST_CHECK_LOG.
class Checked : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(source::addDevice(), nullptr);
    const char* inherited = std::getenv("TQ_TEST_CHECK_LOG");
    if (inherited != nullptr && *inherited != '\0') {
      log_ = inherited;
    } else {
      log_ = (std::filesystem::temp_directory_path() /
              ("tq-checked-" + std::to_string(std::random_device{}()) + ".log"))
                 .string();
      setVariable("TQ_TEST_CHECK_LOG", log_.c_str());
    }
    setVariable("TQ4715_CHECK_LOG", log_.c_str());
    setVariable("TQ4715_CHECK", nullptr);
  }

  void TearDown() override {
    for (const char* name : {"TQ_TEST_CHECK_LOG", "TQ4715_CHECK_LOG", "TQ4715_CHECK"}) {
      setVariable(name, nullptr);
    }
    std::filesystem::remove(log_);
  }

  [[nodiscard]] std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  [[nodiscard]] bool logExists() const { return std::filesystem::exists(log_); }

  std::string log_;
};

// The expected report as one whole line.
testing::AssertionResult reportIs(const std::string& line, const std::string& pattern) {
  if (std::regex_match(line, std::regex("Tq4715-checked: " + pattern))) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "\"" << line << "\" is not the report " << pattern;
}

class Faults : public Checked, public ::testing::WithParamInterface<FaultCase> {};

// Raised twice in one process, each fault is reported once, on standard error and in the
// log, while the host gets the plug-in's own answer both times.
TEST_P(Faults, ReportedOnceAndTheAnswerKept) {
  const FaultCase& c = GetParam();
  if (c.needsClock && !testclock::advance(std::chrono::seconds{0})) {
    GTEST_SKIP() << "the built module's clock cannot be moved; the linked-in tests check it";
  }
  EXPECT_EXIT(
      {
        Device first;
        Device second;
        const bool kept = c.scenario(first) == c.result && c.scenario(second) == c.result;
        std::exit(kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), std::string("Tq4715-checked: ") + c.id + ": ");
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 1U) << testing::PrintToString(lines);
  EXPECT_TRUE(reportIs(lines[0], c.line));
}

INSTANTIATE_TEST_SUITE_P(Checked, Faults, ::testing::ValuesIn(faultCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A host that keeps every duty hears nothing, and no log file is made.
TEST_F(Checked, GoodHostIsNotReported) {
  EXPECT_EXIT(
      {
        Device device;
        const bool right = readOne(device) == 1 && writeOne(device) == 0;
        std::exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(logExists());
}

// Faults of different kinds each have their first reported, in the order they happened.
TEST_F(Checked, FirstOfEachKind) {
  EXPECT_EXIT(
      {
        Device device;
        device.channel.answerAt(5, 2);
        device.channel.answerAt(10, 3);
        device.channel.answerAt(18, 4);
        readOne(device);
        writeOne(device);
        writeOne(device);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 2U) << testing::PrintToString(lines);
  EXPECT_TRUE(
      reportIs(lines[0], R"(read-result: read returned 2 for one byte \(transaction 1, call 5\))"));
  EXPECT_TRUE(reportIs(lines[1],
                       R"(write-result: write returned 3 for 2 bytes \(transaction 2, call 4\))"));
}

// TQ4715_CHECK=abort ends the process right after the first report.
TEST_F(Checked, AbortAtTheFirst) {
  setVariable("TQ4715_CHECK", "abort");
  EXPECT_DEATH(
      {
        Device device;
        device.channel.answerAt(4, 3);
        device.channel.answerAt(14, 2);
        writeOne(device);
        readOne(device);
        std::exit(0);
      },
      R"(Tq4715-checked: write-result: write returned 3 for 2 bytes \(transaction 1, call 4\))");
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 1U) << testing::PrintToString(lines);
  EXPECT_TRUE(reportIs(lines[0], R"(write-result: .* \(transaction 1, call 4\))"));
}

#ifndef _WIN32
// What TQ4715_CHECK_LOG may name, made in the host's process before its first report: the
// host never waits on the log, a link is not followed, and a new log is private whatever the
// umask. Where the log cannot be written at once, standard error says so, once.
struct LogCase {
  const char* name;
  void (*make)(const std::string& log);
  const char* said;                      // on standard error, after the report
  bool (*kept)(const std::string& log);  // afterwards
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

// The file a link named in the variable points to, and what it holds.
std::string targetOf(const std::string& log) { return log + ".target"; }
constexpr const char* targetText = "the link's target\n";

bool targetKept(const std::string& log) {
  std::ifstream in(targetOf(log));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text == targetText;
}

const LogCase logCases[] = {
    {"FifoWithoutReader", [](const std::string& log) { mkfifo(log.c_str(), 0600); },
     "TQ4715_CHECK_LOG cannot be written at once", [](const std::string&) { return true; }},
    {"Symlink",
     [](const std::string& log) {
       std::ofstream(targetOf(log)) << targetText;
       std::filesystem::create_symlink(targetOf(log), log);
     },
     "TQ4715_CHECK_LOG cannot be written at once", targetKept},
    {"NewUnderUmask000", [](const std::string&) { umask(0); }, "",
     [](const std::string& log) {
       struct stat file {};
       return stat(log.c_str(), &file) == 0 && (file.st_mode & 0777) == 0600;
     }},
};

class LogFiles : public Checked, public ::testing::WithParamInterface<LogCase> {
 protected:
  void TearDown() override {
    std::filesystem::remove(targetOf(log_));
    Checked::TearDown();
  }
};

TEST_P(LogFiles, NeverWaitedOn) {
  const LogCase& c = GetParam();
  // A host stuck on the log is ended by the alarm, and fails the row.
  constexpr unsigned stuckAfterSeconds = 5;
  EXPECT_EXIT(
      {
        alarm(stuckAfterSeconds);
        c.make(log_);
        Device device;
        device.channel.answerAt(5, 2);
        readOne(device);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), std::string("read-result: .*\n.*") + c.said);
  EXPECT_TRUE(c.kept(log_));
}

INSTANTIATE_TEST_SUITE_P(Checked, LogFiles, ::testing::ValuesIn(logCases),
                         [](const auto& test) { return std::string(test.param.name); });
#endif

}  // namespace
