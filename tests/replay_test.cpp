// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The replaying device against the plug-in itself, in memory: a run captured against the
// emulated device and played back gives the plug-in the same results and the same channel
// calls; a host that departs from the capture is told where; and a capture edited by hand
// plays a device that misbehaves in a new way.
#include "emulator/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "capture/redaction.h"
#include "session/capture_channel.h"
#include "tests/emulated_channel.h"
#include "tests/record_source.h"

namespace {

using Clock = emulator::Replay::Clock;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds timeoutUnit{20};

// A serial line in front of the replay, on a clock of its own: a read waits for the next
// answer byte until its timeout, and the clock moves on by what it waited.
class ReplayChannel {
 public:
  explicit ReplayChannel(emulator::Replay& replay) : replay_(replay) {}

  static std::int32_t open(std::int32_t /*mode*/) { return 0; }
  static std::int32_t close() { return 0; }
  std::int32_t read(void* byte, std::int32_t /*count*/, std::int32_t timeout) {
    arrive();
    const Clock::time_point deadline = now_ + timeout * timeoutUnit;
    const std::optional<Clock::time_point> due = replay_.nextDue();
    if (line_.empty() && due && *due <= deadline) {
      now_ = *due;
      arrive();
    }
    if (line_.empty()) {
      now_ = deadline;
      return 0;
    }
    *static_cast<char*>(byte) = line_.front();
    line_.erase(0, 1);
    return 1;
  }
  std::int32_t write(const void* bytes, std::int32_t count) {
    replay_.receive(
        std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(count)), now_,
        [this] {
          const std::size_t unread = line_.size();
          line_.clear();
          return unread;
        });
    return count;
  }
  std::int32_t purge() {
    arrive();
    line_.clear();
    return 0;
  }
  [[nodiscard]] Clock::time_point now() const { return now_; }

 private:
  void arrive() { line_ += replay_.takeDue(now_); }

  emulator::Replay& replay_;
  Clock::time_point now_;
  std::string line_;
};

struct Command {
  std::int16_t track;
  const char* write;  // null: a read
};

// What the host got: each command's result code and the bytes a read stored.
std::vector<std::string> drive(DeviceRecord& record, const std::vector<Command>& commands) {
  std::vector<std::string> got;
  for (const Command& command : commands) {
    std::string outcome;
    if (command.write == nullptr) {
      unsigned char buffer[200] = {};
      const std::int16_t code = record.readCard(&record, buffer, command.track);
      outcome = std::to_string(code);
      if (code > 0) {
        outcome += " " + std::string(reinterpret_cast<const char*>(buffer),
                                     static_cast<std::size_t>(code));
      }
    } else {
      std::string text = command.write;
      outcome = std::to_string(record.writeCard(&record, text.data(), command.track));
    }
    got.push_back(outcome);
  }
  return got;
}

class TempFile {
 public:
  TempFile()
      : path_((std::filesystem::temp_directory_path() /
               ("tq-capture-" + std::to_string(std::random_device{}()) + ".jsonl"))
                  .string()) {}
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the commands on a new record with channel attached first, capturing every call.
template <class Channel>
std::vector<std::string> captured(Channel& channel, const std::vector<Command>& commands,
                                  capture::Capture& capture, bool redacted = false) {
  DeviceRecord* record = source::addDevice()();
  channel.attach(*record);
  const TempFile file;
  std::string error;
  capture::Header header;
  header.redacted = redacted;
  auto out = session::CaptureFile::create(file.path(), header, error);
  std::vector<std::string> got;
  {
    const session::CaptureChannel tap(*record, *out);
    got = drive(*record, commands);
  }
  EXPECT_EQ(out->finish(), "");
  std::free(record);
  EXPECT_TRUE(capture::readCaptureFile(file.path(), capture, error)) << error;
  return got;
}

// The calls with their times left out.
std::vector<std::string> callsOf(const capture::Capture& capture) {
  std::vector<std::string> lines;
  for (capture::Call call : capture.calls) {
    call.us = 0;
    lines.push_back(capture::callLine(call));
  }
  return lines;
}

struct Replayed {
  std::vector<std::string> got;
  capture::Capture calls;
  emulator::Replay::Verdict verdict;
  std::vector<std::string> reports;
};

Replayed replay(const capture::Capture& capture, const std::vector<Command>& commands,
                bool realtime = false, bool maskReports = false) {
  emulator::Replay device(capture, realtime, false, Clock::time_point{}, maskReports);
  ReplayChannel channel(device);
  struct Attached {
    ReplayChannel& channel;
    void attach(DeviceRecord& record) const { session::attach(channel, record); }
  } attached{channel};
  Replayed run;
  run.got = captured(attached, commands, run.calls);
  run.verdict = device.verdict();
  run.reports = device.takeReports();
  return run;
}

struct Behaviour {
  const char* name;
  emulator::Card card;
  emulator::Behaviour behaviour;
  std::vector<Command> commands;
};

void PrintTo(const Behaviour& c, std::ostream* out) { *out << c.name; }

// Spelled out rather than {}: g++ 12 at -O2 takes a {} member of this table for uninitialised.
emulator::Behaviour wellBehaved() { return {}; }
emulator::Behaviour noCard() {
  emulator::Behaviour behaviour;
  behaviour.cardInserted = false;
  return behaviour;
}
emulator::Behaviour unreadable(int track) {
  emulator::Behaviour behaviour;
  behaviour.unreadableTrack = track;
  return behaviour;
}
emulator::Behaviour noise(const char* bytes) {
  emulator::Behaviour behaviour;
  behaviour.statusNoise = bytes;
  return behaviour;
}
emulator::Behaviour failingWrites() {
  emulator::Behaviour behaviour;
  behaviour.failWrites = true;
  return behaviour;
}

const std::vector<Command> readBoth = {{23, nullptr}};

const Behaviour behaviours[] = {
    {"GoodCard",
     {"12", "34"},
     wellBehaved(),
     {{23, "55|66"}, {23, nullptr}, {2, nullptr}, {3, "7"}}},
    {"NoCard", {}, noCard(), {{23, nullptr}, {2, "1"}}},
    {"UnreadableTrackTwo", {"12", "34"}, unreadable(2), readBoth},
    {"UnreadableTrackThree", {"12", "34"}, unreadable(3), readBoth},
    {"StatusNoise", {"12", "34"}, noise("x\x1bz"), {{23, nullptr}, {2, "9"}}},
    {"FailingWrites", {"12", "34"}, failingWrites(), {{2, "1"}, {23, nullptr}}},
    {"FullBuffer", {std::string(250, '5'), ""}, wellBehaved(), {{2, nullptr}}},
    {"RefusedSelector", {"1", "2"}, wellBehaved(), {{4, nullptr}, {2, nullptr}}},
};

class Behaviours : public ::testing::TestWithParam<Behaviour> {};

TEST_P(Behaviours, ReplayGivesTheSameResultsAndCalls) {
  const Behaviour& c = GetParam();
  emulated::Channel device(c.card, c.behaviour);
  capture::Capture capture;
  const std::vector<std::string> got = captured(device, c.commands, capture);
  for (const bool realtime : {false, true}) {
    const Replayed again = replay(capture, c.commands, realtime);
    EXPECT_EQ(again.got, got) << "realtime " << realtime;
    EXPECT_EQ(callsOf(again.calls), callsOf(capture)) << "realtime " << realtime;
    EXPECT_EQ(again.verdict, emulator::Replay::Verdict::complete) << "realtime " << realtime;
    EXPECT_EQ(again.reports, std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Replay, Behaviours, ::testing::ValuesIn(behaviours),
                         [](const auto& test) { return std::string(test.param.name); });

capture::Capture capturedRead(const std::vector<Command>& commands, bool redacted = false) {
  emulated::Channel device({"12", "34"}, {});
  capture::Capture capture;
  captured(device, commands, capture, redacted);
  return capture;
}

std::size_t lastWriteOf(const capture::Capture& capture, const std::string& bytes) {
  std::size_t found = capture.calls.size();
  for (std::size_t at = 0; at < capture.calls.size(); ++at) {
    if (capture.calls[at].op == capture::Op::write && capture.calls[at].bytes == bytes) {
      found = at;
    }
  }
  return found;
}

TEST(Replay, HostThatDepartsIsToldWhereAndTheNextTransactionGoesOn) {
  const capture::Capture capture = capturedRead({{23, nullptr}, {23, nullptr}});
  const Replayed run = replay(capture, {{2, nullptr}, {23, nullptr}});
  EXPECT_EQ(run.got, (std::vector<std::string>{"-2", "5 12|34"}));
  EXPECT_EQ(run.verdict, emulator::Replay::Verdict::departed);
  EXPECT_EQ(run.reports,
            (std::vector<std::string>{
                "call 3 (line 4): the host's write differs from the capture at byte offset 1: "
                "expected 42, got 5d (the captured write: 1b 42 5d); nothing more is answered in "
                "this transaction",
                "call 17 (line 18): the host is in step with the capture again, at a "
                "transaction's first write"}));
}

TEST(Replay, HostThatGoesOnAfterTheEndDeparts) {
  const capture::Capture capture = capturedRead(readBoth);
  const Replayed run = replay(capture, {{23, nullptr}, {3, nullptr}});
  EXPECT_EQ(run.got, (std::vector<std::string>{"5 12|34", "-2"}));
  EXPECT_EQ(run.verdict, emulator::Replay::Verdict::departed);
  EXPECT_EQ(run.reports,
            (std::vector<std::string>{"the host sent 1b after the end of the capture (15 calls)"}));
}

TEST(Replay, HostThatStopsEarlyLeavesItUnfinished) {
  const capture::Capture capture = capturedRead({{23, nullptr}, {2, nullptr}});
  emulator::Replay device(capture, false, false, Clock::time_point{});
  device.receive(
      "\x1b"
      "0\x1b"
      "B]",
      Clock::time_point{});
  EXPECT_EQ(device.takeDue(Clock::time_point{}), "\x1bs12A34?");
  EXPECT_EQ(device.verdict(), emulator::Replay::Verdict::unfinished);
  EXPECT_EQ(device.summary(),
            "the replay stopped before the end of the capture: the host has not sent the write "
            "of call 13 (line 14) (0 of 2 bytes came)");
}

// The host's bytes of each transaction of a capture, all its writes in one.
std::vector<std::string> writesByTransaction(const capture::Capture& capture) {
  std::vector<std::string> transactions;
  for (const capture::Call& call : capture.calls) {
    if (call.op == capture::Op::open) {
      transactions.emplace_back();
    } else if (call.op == capture::Op::write) {
      transactions.back() += call.bytes;
    }
  }
  return transactions;
}

// However the host's bytes of a transaction are cut into pieces, the device answers the same
// bytes.
TEST(Replay, AnswersDoNotDependOnHowTheBytesArrive) {
  const capture::Capture capture = capturedRead({{3, "9"}, {23, nullptr}});
  emulator::Replay whole(capture, false, false, Clock::time_point{});
  emulator::Replay bytewise(capture, false, false, Clock::time_point{});
  std::string answered;
  std::string answeredBytewise;
  for (const std::string& sent : writesByTransaction(capture)) {
    whole.receive(sent, Clock::time_point{});
    answered += whole.takeDue(Clock::time_point{});
    for (const char byte : sent) {
      bytewise.receive(std::string_view(&byte, 1), Clock::time_point{});
      answeredBytewise += bytewise.takeDue(Clock::time_point{});
    }
  }
  EXPECT_EQ(answered, "p\x1bs12A9?p");
  EXPECT_EQ(answeredBytewise, answered);
  EXPECT_EQ(whole.verdict(), emulator::Replay::Verdict::complete);
  EXPECT_EQ(bytewise.verdict(), emulator::Replay::Verdict::complete);
}

// An answer belongs to its transaction: when the host begins the next one, what the one
// before still had to answer, unsent or sent and not read, is dropped, and it departed.
struct Undelivered {
  const char* name;
  bool answersTaken;   // the first transaction's answers went out
  std::size_t unread;  // of those, still waiting in the line when the next one begins
  std::string report;  // "" when every answer reached its transaction
};

void PrintTo(const Undelivered& c, std::ostream* out) { *out << c.name; }

const Undelivered undelivered[] = {
    {"Unsent", false, 0,
     "the transaction from call 2 (line 3): 9 answer bytes had not reached the host when it began "
     "its next transaction; they are dropped"},
    {"SentNotRead", true, 1,
     "the transaction from call 2 (line 3): 1 answer byte had not reached the host when it began "
     "its next transaction; it is dropped"},
    {"Read", true, 0, ""},
};

class AnswerDelivery : public ::testing::TestWithParam<Undelivered> {};

TEST_P(AnswerDelivery, CountsOnlyAnswersThatReachedTheirTransaction) {
  const Undelivered& c = GetParam();
  const capture::Capture capture = capturedRead({{23, nullptr}, {23, nullptr}});
  const std::vector<std::string> transactions = writesByTransaction(capture);
  const Clock::time_point t0{};
  emulator::Replay device(capture, false, false, t0);
  device.receive(transactions[0], t0);
  if (c.answersTaken) {
    EXPECT_EQ(device.takeDue(t0), "\x1bs12A34?p");
  }
  std::size_t asked = 0;
  device.receive(transactions[1], t0, [&] {
    ++asked;
    return c.unread;
  });
  EXPECT_EQ(asked, 1U);
  EXPECT_EQ(device.takeDue(t0), "\x1bs12A34?p");  // the second transaction's answers alone
  const std::vector<std::string> reports = device.takeReports();
  if (c.report.empty()) {
    EXPECT_EQ(reports, std::vector<std::string>{});
    EXPECT_EQ(device.verdict(), emulator::Replay::Verdict::complete);
  } else {
    EXPECT_EQ(reports, std::vector<std::string>{c.report});
    EXPECT_EQ(device.verdict(), emulator::Replay::Verdict::departed);
    EXPECT_EQ(device.summary(),
              "the replay did not match the capture: the host departed from it first at the "
              "transaction from call 2 (line 3), answers not read (1 departure in all)");
  }
}

INSTANTIATE_TEST_SUITE_P(Replay, AnswerDelivery, ::testing::ValuesIn(undelivered),
                         [](const auto& test) { return std::string(test.param.name); });

capture::Call at(std::int64_t us, capture::Op op, std::string bytes = {}) {
  capture::Call call;
  call.us = us;
  call.op = op;
  call.bytes = std::move(bytes);
  call.count = 1;
  call.result = call.bytes.empty() ? 0 : 1;
  return call;
}

// Realtime keeps every answer byte's delay after the write; otherwise only what follows a
// read that got no byte keeps it.
TEST(Replay, TimingOfTheAnswers) {
  capture::Capture capture;
  capture.calls = {at(0, capture::Op::open),         at(1000, capture::Op::write, "w"),
                   at(1500, capture::Op::read, "a"), at(3000, capture::Op::read, "b"),
                   at(201000, capture::Op::read),    at(251000, capture::Op::read, "c")};
  const Clock::time_point t0{};
  emulator::Replay realtime(capture, true, false, t0);
  realtime.receive("w", t0);
  EXPECT_EQ(realtime.takeDue(t0 + 499us), "");
  EXPECT_EQ(realtime.takeDue(t0 + 500us), "a");
  EXPECT_EQ(realtime.nextDue(), t0 + 2ms);
  EXPECT_EQ(realtime.takeDue(t0 + 249999us), "b");
  EXPECT_EQ(realtime.takeDue(t0 + 250ms), "c");

  emulator::Replay atOnce(capture, false, false, t0);
  atOnce.receive("w", t0);
  EXPECT_EQ(atOnce.takeDue(t0), "ab");
  EXPECT_EQ(atOnce.nextDue(), t0 + 250ms);
  EXPECT_EQ(atOnce.takeDue(t0 + 250ms), "c");
  EXPECT_EQ(atOnce.verdict(), emulator::Replay::Verdict::complete);
}

// Hand edits: a noise byte in the data is dropped by the plug-in; a device that goes silent
// after the status request gives errNoAnswer.
TEST(Replay, EditedCaptureNoiseInTheData) {
  capture::Capture capture = capturedRead(readBoth);
  const std::size_t select = lastWriteOf(capture,
                                         "\x1b"
                                         "B]");
  capture.calls.insert(capture.calls.begin() + static_cast<std::ptrdiff_t>(select) + 3,
                       at(0, capture::Op::read, "\x1b"));
  EXPECT_EQ(replay(capture, readBoth).got, std::vector<std::string>{"5 12|34"});
}

TEST(Replay, EditedCaptureSilenceAfterStatus) {
  capture::Capture capture = capturedRead(readBoth);
  const std::size_t status = lastWriteOf(capture,
                                         "\x1b"
                                         "j");
  capture.calls.erase(capture.calls.begin() + static_cast<std::ptrdiff_t>(status) + 1,
                      capture.calls.end());
  capture.calls.push_back(at(0, capture::Op::read));
  capture.calls.push_back(at(0, capture::Op::close));
  const Replayed run = replay(capture, readBoth);
  EXPECT_EQ(run.got, std::vector<std::string>{"-2"});
  EXPECT_EQ(run.verdict, emulator::Replay::Verdict::complete);
}

// ---- Redacted captures ---------------------------------------------------------------------

// The same run as a clear capture, with the card data masked and everything else as it was: a
// host that writes the real card's text matches it and reads the masked card back.
TEST_P(Behaviours, RedactedCaptureReplaysTheSameRunMasked) {
  const Behaviour& c = GetParam();
  emulated::Channel clearDevice(c.card, c.behaviour);
  capture::Capture clear;
  captured(clearDevice, c.commands, clear);
  emulated::Channel device(c.card, c.behaviour);
  capture::Capture redacted;
  const std::vector<std::string> got = captured(device, c.commands, redacted, true);
  EXPECT_TRUE(redacted.header.redacted);
  ASSERT_EQ(redacted.calls.size(), clear.calls.size());
  for (std::size_t at = 0; at < clear.calls.size(); ++at) {
    capture::Call masked = clear.calls[at];
    masked.bytes = capture::masked(std::string_view(masked.bytes));
    const capture::Call& call = redacted.calls[at];
    EXPECT_EQ(call.op, masked.op) << at;
    EXPECT_EQ(call.result, masked.result) << at;
    // Framing and commands are bytes the masking keeps, so only data can differ from the
    // masked clear bytes, and only there is the clear byte a digit or a letter.
    ASSERT_EQ(call.bytes.size(), clear.calls[at].bytes.size()) << at;
    for (std::size_t offset = 0; offset < call.bytes.size(); ++offset) {
      if (call.bytes[offset] != clear.calls[at].bytes[offset]) {
        EXPECT_EQ(call.bytes[offset], masked.bytes[offset]) << at << " at " << offset;
      }
    }
  }
  const Replayed again = replay(redacted, c.commands);
  EXPECT_EQ(again.verdict, emulator::Replay::Verdict::complete);
  EXPECT_EQ(again.reports, std::vector<std::string>{});
  std::vector<std::string> masked;
  for (const std::string& outcome : got) {
    const std::size_t data = std::min(outcome.find(' '), outcome.size());
    masked.push_back(outcome.substr(0, data) +
                     capture::masked(std::string_view(outcome).substr(data)));
  }
  EXPECT_EQ(again.got, masked);
}

TEST(Replay, RedactedCaptureHoldsNoCardData) {
  const capture::Capture capture = capturedRead({{23, "55|66"}, {23, nullptr}}, true);
  std::string bytes;
  for (const capture::Call& call : capture.calls) {
    bytes += call.bytes;
  }
  EXPECT_EQ(bytes.find_first_of("123456789"), std::string::npos) << capture::toHex(bytes);
  EXPECT_NE(bytes.find("\x1b"
                       "t00A00\x1d\x1b\\"),
            std::string::npos)
      << capture::toHex(bytes);
  EXPECT_NE(bytes.find("\x1bs00A00?"), std::string::npos) << capture::toHex(bytes);
}

// What a departure shows of the host's bytes is masked whenever the capture is, and on request.
TEST(Replay, DepartureShowsTheHostsDataMasked) {
  const std::vector<Command> writes = {{2, "1234"}};
  const std::vector<Command> other = {{2, "12a4"}};
  const std::string departure =
      "call 4 (line 5): the host's write differs from the capture at byte offset 2: expected "
      "30, got 58 (the captured write: 30 30 30 30); nothing more is answered in this "
      "transaction";
  const capture::Capture redacted = capturedRead(writes, true);
  EXPECT_EQ(replay(redacted, writes).verdict, emulator::Replay::Verdict::complete);
  const Replayed departed = replay(redacted, other);
  EXPECT_EQ(departed.verdict, emulator::Replay::Verdict::departed);
  ASSERT_FALSE(departed.reports.empty());
  EXPECT_EQ(departed.reports[0], departure);

  const capture::Capture clear = capturedRead(writes);
  EXPECT_EQ(replay(clear, other).reports[0],
            "call 4 (line 5): the host's write differs from the capture at byte offset 2: "
            "expected 33, got 61 (the captured write: 31 32 33 34); nothing more is answered in "
            "this transaction");
  EXPECT_EQ(replay(clear, other, false, true).reports[0], departure);
  // A digit for another: masked, both show as 30, so the report says where, and how.
  EXPECT_EQ(replay(clear, {{2, "1254"}}, false, true).reports[0],
            "call 4 (line 5): the host's write differs from the capture at byte offset 2, in "
            "value only: both are masked as 30 (the captured write: 30 30 30 30); nothing more "
            "is answered in this transaction");
}

// A capture written before the key existed is clear: the host's bytes are compared as they are.
TEST(Replay, CaptureWithoutTheKeyIsClear) {
  const std::string line = R"({"format":"tq4715-capture","version":1,"program":"msf-host",)"
                           R"("programVersion":"1.0.0","plugin":"p","port":"x","baud":9600,)"
                           R"("timeoutUnitMs":1000})";
  capture::Capture capture = capturedRead(readBoth);
  ASSERT_EQ(capture::parseHeader(line, capture.header), "");
  EXPECT_FALSE(capture.header.redacted);
  EXPECT_EQ(replay(capture, readBoth).got, std::vector<std::string>{"5 12|34"});
  EXPECT_EQ(replay(capture, readBoth).verdict, emulator::Replay::Verdict::complete);
}

}  // namespace
