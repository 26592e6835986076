// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Capture and replay end to end: msf-host --capture against msf-emulator, then msf-emulator
// --replay of that capture, each a process of its own on a pseudo-terminal; the host must
// print the same output, exit with the same status and make the same channel calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_file.h"
#include "capture/redaction.h"
#include "tests/process.h"
#include "tests/temp_folder.h"
#include "tq_version.h"

namespace {

namespace fs = std::filesystem;
using process::spit;

// A fresh folder for one test's port link, captures and outputs, removed afterwards.
using Folder = testfiles::TempFolder;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

process::Finished run(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  return process::run(args);
}

// msf-emulator on a link in the folder, from its first line until stop().
class Emulator {
 public:
  Emulator(const Folder& folder, std::vector<std::string> options)
      : port_((folder / "port").string()) {
    options.insert(options.begin(), {MSF_EMULATOR_PATH, "--link", port_});
    server_ = std::make_unique<process::Background>(options);
    server_->readLine();
  }

  [[nodiscard]] const std::string& port() const { return port_; }

  // Ends it as a person would, with SIGTERM: its exit status and what it said.
  process::Finished stop() {
    process::Finished done;
    done.status = server_->stop(SIGTERM);
    done.err = server_->err();
    return done;
  }

 private:
  std::string port_;
  std::unique_ptr<process::Background> server_;
};

// The trace with its times left out.
std::string untimed(const std::string& err) {
  static const std::regex time("trace +[0-9.]+ ms");
  return std::regex_replace(err, time, "trace");
}

struct Session {
  process::Finished host;
  process::Finished emulator;
};

Session session(const Folder& folder, const std::vector<std::string>& emulatorOptions,
                std::vector<std::string> hostArgs) {
  Emulator emulator(folder, emulatorOptions);
  hostArgs.insert(hostArgs.begin(), {"--port", emulator.port()});
  Session done;
  done.host = run(MSF_HOST_PATH, hostArgs);
  done.emulator = emulator.stop();
  return done;
}

struct Behaviour {
  const char* name;
  std::vector<std::string> emulator;
  std::vector<std::string> host;
  int status;
};

void PrintTo(const Behaviour& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> quick = {"--timeout-unit-ms", "20"};

std::vector<std::string> with(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

const Behaviour behaviours[] = {
    {"GoodCard", {"--card", "12|34"}, {"write", "3", "77", "read", "23", "read", "2"}, 0},
    {"NoCard", {"--no-card"}, with(quick, {"read", "23"}), 12},
    {"UnreadableTrack", {"--card", "12|34", "--unreadable-track", "2"}, {"read", "23"}, 14},
    {"StatusNoise",
     {"--card", "12|34", "--status-noise", "xyz"},
     {"read", "23", "write", "2", "5"},
     0},
    {"FailingWrites", {"--fail-writes"}, {"write", "23", "1|2"}, 16},
    {"FullBuffer", {"--lenient", "--card", std::string(200, '5')}, {"read", "2"}, 13},
};

class Behaviours : public ::testing::TestWithParam<Behaviour> {};

std::vector<std::string> traceOptions(bool redacted) {
  return redacted ? std::vector<std::string>{"--trace", "--redact"}
                  : std::vector<std::string>{"--trace"};
}

// The host's standard error without the warning that a clear capture is being made.
std::string withoutWarning(const std::string& err) {
  static const std::regex warning("msf-host: warning: the capture .* in the clear\n");
  return std::regex_replace(err, warning, "");
}

// The capture in the folder, replayed to the host's commands at once and in real time: the
// same exit status, output and trace as the captured run, the card data masked in a redacted
// capture (and masked in the trace on both sides, so the traces still agree).
void expectReplayed(const Folder& folder, const Behaviour& c, const Session& captured,
                    bool redacted) {
  for (const bool realtime : {false, true}) {
    std::vector<std::string> replay = {"--replay", (folder / "capture.jsonl").string()};
    if (realtime) {
      replay.emplace_back("--realtime");
    }
    const std::string timing =
        std::string(realtime ? "realtime" : "at once") + (redacted ? ", redacted" : ", clear");
    const Session replayed = session(folder, replay, with(traceOptions(redacted), c.host));
    EXPECT_EQ(replayed.host.status, captured.host.status) << timing;
    EXPECT_EQ(replayed.host.out,
              redacted ? capture::masked(std::string_view(captured.host.out)) : captured.host.out)
        << timing;
    EXPECT_EQ(untimed(replayed.host.err), untimed(withoutWarning(captured.host.err))) << timing;
    EXPECT_EQ(replayed.emulator.status, 0) << timing << "\n" << replayed.emulator.err;
    EXPECT_NE(replayed.emulator.err.find("the replay ran to the end of the capture"),
              std::string::npos)
        << replayed.emulator.err;
  }
}

TEST_P(Behaviours, ReplayGivesTheHostTheSameRun) {
  const Behaviour& c = GetParam();
  const Folder folder;
  const std::string capture = (folder / "capture.jsonl").string();
  for (const bool redacted : {false, true}) {
    std::vector<std::string> host = with(traceOptions(redacted), {"--capture", capture});
    if (!redacted) {
      host.emplace_back("--capture-clear");
    }
    const Session captured = session(folder, c.emulator, with(host, c.host));
    ASSERT_EQ(captured.host.status, c.status) << captured.host.err;
    expectReplayed(folder, c, captured, redacted);
  }
}

INSTANTIATE_TEST_SUITE_P(Replay, Behaviours, ::testing::ValuesIn(behaviours),
                         [](const auto& test) { return std::string(test.param.name); });

// A capture file's lines, and lines written back as a file, for editing a capture.
std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(process::slurp(path));
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  return lines;
}

void spitLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  spit(path, text);
}

// A capture of a good read of both tracks, as lines.
std::vector<std::string> capturedRead(const Folder& folder) {
  const std::string capture = (folder / "capture.jsonl").string();
  const Session captured =
      session(folder, {"--card", "12|34"}, {"--capture", capture, "read", "23"});
  EXPECT_EQ(captured.host.status, 0) << captured.host.err;
  return linesOf(capture);
}

std::size_t lineWith(const std::vector<std::string>& lines, const std::string& text) {
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (lines[at].find(text) != std::string::npos) {
      return at;
    }
  }
  ADD_FAILURE() << "no line with " << text;
  return lines.size();
}

Session replayEdited(const Folder& folder, const std::vector<std::string>& lines) {
  spitLines(folder / "edited.jsonl", lines);
  return session(folder, {"--replay", (folder / "edited.jsonl").string()},
                 with(quick, {"read", "23"}));
}

// An ESC amid the data is noise the plug-in drops: the read still gives the card, masked as the
// capture holds it.
TEST(EditedCapture, NoiseByteInTheData) {
  const Folder folder;
  std::vector<std::string> lines = capturedRead(folder);
  const std::size_t firstData = lineWith(lines, R"("got":"30")");
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(firstData) + 1,
               R"({"us":0,"op":"read","count":1,"timeout":10,"got":"1b","result":1})");
  const Session replayed = replayEdited(folder, lines);
  EXPECT_EQ(replayed.host.status, 0) << replayed.host.err;
  EXPECT_EQ(replayed.host.out, "00|00\n");
  EXPECT_EQ(replayed.emulator.status, 0) << replayed.emulator.err;
}

// A device that goes silent after the status request: errNoAnswer.
TEST(EditedCapture, SilenceAfterStatusRequest) {
  const Folder folder;
  std::vector<std::string> lines = capturedRead(folder);
  const std::size_t status = lineWith(lines, R"("bytes":"1b 6a")");
  lines.resize(status + 1);
  lines.emplace_back(R"({"us":0,"op":"read","count":1,"timeout":10,"result":0})");
  lines.emplace_back(R"({"us":0,"op":"close","result":0})");
  const Session replayed = replayEdited(folder, lines);
  EXPECT_EQ(replayed.host.status, 12) << replayed.host.err;
  EXPECT_NE(replayed.host.err.find("errNoAnswer (-2)"), std::string::npos) << replayed.host.err;
  EXPECT_EQ(replayed.emulator.status, 0) << replayed.emulator.err;
}

TEST(Replay, HostThatWritesSomethingElseIsToldTheFirstDifferingByte) {
  const Folder folder;
  capturedRead(folder);
  const Session replayed = session(folder, {"--replay", (folder / "capture.jsonl").string()},
                                   with(quick, {"read", "2"}));
  EXPECT_EQ(replayed.host.status, 12) << replayed.host.err;
  EXPECT_EQ(replayed.emulator.status, 3);
  EXPECT_NE(replayed.emulator.err.find(
                "call 3 (line 4): the host's write differs from the capture at byte offset 1: "
                "expected 42, got 5d"),
            std::string::npos)
      << replayed.emulator.err;
}

// The host gives up waiting for the status of its first read and begins the next one before
// that answer came: the answer is dropped, not sent into the next read, and the replay says
// the first transaction departed.
TEST(Replay, AnswerNotReadBeforeTheNextTransactionDeparts) {
  const Folder folder;
  const std::string capture = (folder / "capture.jsonl").string();
  const Session captured =
      session(folder, {"--card", "12|34"}, {"--capture", capture, "read", "23", "read", "23"});
  ASSERT_EQ(captured.host.status, 0) << captured.host.err;
  std::vector<std::string> lines = linesOf(capture);
  // The first status answer a minute late, after a read that got nothing.
  const std::size_t status = lineWith(lines, R"("bytes":"1b 6a")");
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(status) + 1,
               R"({"us":0,"op":"read","count":1,"timeout":10,"result":0})");
  lines[status + 2] = R"({"us":60000000,"op":"read","count":1,"timeout":10,"got":"70","result":1})";
  spitLines(folder / "late.jsonl", lines);
  Emulator emulator(folder, {"--replay", (folder / "late.jsonl").string()});
  const process::Finished first =
      run(MSF_HOST_PATH, with({"--port", emulator.port()}, with(quick, {"read", "23"})));
  EXPECT_EQ(first.status, 12) << first.err;
  const process::Finished second = run(MSF_HOST_PATH, {"--port", emulator.port(), "read", "23"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "00|00\n");  // the capture holds the card masked
  const process::Finished replayed = emulator.stop();
  EXPECT_EQ(replayed.status, 3);
  EXPECT_NE(replayed.err.find("the transaction from call 2 (line 3): 1 answer byte had not "
                              "reached the host when it began its next transaction; it is "
                              "dropped"),
            std::string::npos)
      << replayed.err;
}

// The host does less than the capture holds: msf-emulator says which write it still waits
// for and exits 4, though the host itself got what it asked for.
TEST(Replay, HostThatStopsEarlyLeavesItUnfinished) {
  const Folder folder;
  const std::string capture = (folder / "capture.jsonl").string();
  const Session captured =
      session(folder, {"--card", "12|34"}, {"--capture", capture, "read", "23", "read", "2"});
  ASSERT_EQ(captured.host.status, 0) << captured.host.err;
  const Session replayed = session(folder, {"--replay", capture}, {"read", "23"});
  EXPECT_EQ(replayed.host.status, 0) << replayed.host.err;
  EXPECT_EQ(replayed.host.out, "00|00\n");  // the card as the capture keeps it, masked
  EXPECT_EQ(replayed.emulator.status, 4) << replayed.emulator.err;
  EXPECT_NE(replayed.emulator.err.find("the replay stopped before the end of the capture: the "
                                       "host has not sent the write of call 17 (line 18) (0 of "
                                       "2 bytes came)"),
            std::string::npos)
      << replayed.emulator.err;
}

// --log during a replay: where it serves, each write matched with what it answered, the stop.
TEST(Replay, LogShowsEachWriteMatched) {
  const Folder folder;
  capturedRead(folder);
  const Session replayed =
      session(folder, {"--replay", (folder / "capture.jsonl").string(), "--log"}, {"read", "23"});
  EXPECT_EQ(replayed.host.status, 0) << replayed.host.err;
  EXPECT_EQ(replayed.emulator.status, 0) << replayed.emulator.err;
  const std::vector<std::string> expected = {
      "msf-emulator: serving on /dev/pts/",
      "msf-emulator: call 2 (line 3): the host wrote [1b 30] as captured; answering 0 bytes\n",
      "msf-emulator: call 3 (line 4): the host wrote [1b 42 5d] as captured; answering 8 bytes\n",
      "msf-emulator: call 13 (line 14): the host wrote [1b 6a] as captured; answering 1 byte\n",
      "msf-emulator: stopping on SIGTERM\n",
      "the replay ran to the end of the capture: 3 writes matched, 9 bytes answered\n",
  };
  EXPECT_EQ(process::firstMissingInOrder(replayed.emulator.err, expected), "")
      << replayed.emulator.err;
}

struct Malformed {
  const char* name;
  std::string line;  // put in place of the capture's third line
  std::string error;
};

void PrintTo(const Malformed& c, std::ostream* out) { *out << c.name; }

const Malformed malformed[] = {
    {"BadJson", R"({"us":1,"op":"write",)", "line 3: not valid JSON"},
    {"UnknownOperation", R"({"us":1,"op":"reset","result":0})", "line 3: unknown operation"},
    {"BadHex", R"({"us":1,"op":"write","bytes":"1b 3","result":2})",
     "line 3: \"bytes\" is not bytes in hex: \"3\" at character 4\n"},
    {"NewerVersion", R"({"format":"tq4715-capture","version":7})",
     "line 1: format version 7 is not one this program reads"},
    {"TimeBeyondTheClock", R"({"us":9223372036854775807,"op":"write","bytes":"1b 30","result":2})",
     "line 3: \"us\" is not an integer from 0 to 1000000000000000"},
};

class MalformedCaptures : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedCaptures, RefusedBeforeAnythingIsServed) {
  const Folder folder;
  std::vector<std::string> lines = capturedRead(folder);
  const bool header = GetParam().error.starts_with("line 1:");
  lines[header ? 0 : 2] = GetParam().line;
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  spit(folder / "bad.jsonl", text);
  const process::Finished refused =
      run(MSF_EMULATOR_PATH, {"--replay", (folder / "bad.jsonl").string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");  // no port: nothing was served
  EXPECT_NE(refused.err.find(GetParam().error), std::string::npos) << refused.err;
}

INSTANTIATE_TEST_SUITE_P(Replay, MalformedCaptures, ::testing::ValuesIn(malformed),
                         [](const auto& test) { return std::string(test.param.name); });

// A host killed in the middle of a transaction leaves a capture that replays up to its last
// call, even with half a line after it.
TEST(Capture, RunCutShortStillReplays) {
  const Folder folder;
  const fs::path capture = folder / "capture.jsonl";
  {
    Emulator silent(folder, {"--no-card"});
    process::Background host(
        {MSF_HOST_PATH, "--port", silent.port(), "--capture", capture.string(), "read", "23"});
    // It waits 10 s for the device's first byte: time to find both commands in the file.
    const auto until = std::chrono::steady_clock::now() + process::patience;
    while (process::slurp(capture).find("1b 42 5d") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    host.stop(SIGKILL);
  }
  const std::string lines = process::slurp(capture);
  ASSERT_NE(lines.find("1b 42 5d"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("close"), std::string::npos) << lines;
  spit(capture, lines + R"({"us":9000,"op":"re)");
  const Session replayed =
      session(folder, {"--replay", capture.string()}, with(quick, {"read", "23"}));
  EXPECT_EQ(replayed.host.status, 12) << replayed.host.err;
  EXPECT_EQ(replayed.emulator.status, 0) << replayed.emulator.err;
  EXPECT_NE(replayed.emulator.err.find("the last line is incomplete"), std::string::npos)
      << replayed.emulator.err;
}

// A capture file that stops taking lines (here it may grow to 512 bytes at most, the limit
// set by the shell that starts msf-host, through the build's runner if it has one): the read
// still prints the card, and the run fails.
TEST(Capture, FileThatCannotBeWrittenFailsTheRun) {
  const Folder folder;
  const std::string card(150, '5');  // more than a standard card holds, for a long capture
  Emulator emulator(folder, {"--lenient", "--card", card});
  const std::string capture = (folder / "capture.jsonl").string();
  const process::Finished run = process::run(
      {"/bin/sh", "-c", R"(trap '' XFSZ; ulimit -f 1 && exec $TQ_TARGET_RUNNER "$0" "$@")",
       MSF_HOST_PATH, "--port", emulator.port(), "--capture", capture, "read", "2"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, card + "\n");
  EXPECT_NE(run.err.find("read 2: ok (150): 150 bytes read"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the capture " + capture + " is incomplete: File too large"),
            std::string::npos)
      << run.err;
  emulator.stop();
}

TEST(Capture, FileThatCannotBeCreatedIsRefusedBeforeThePortOpens) {
  const Folder folder;
  const process::Finished refused = run(MSF_HOST_PATH, {"--port", "/nonexistent/ttyS9", "--capture",
                                                        "/nonexistent/capture.jsonl", "read", "2"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("cannot create the capture /nonexistent/capture.jsonl: No such file "
                             "or directory"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("ttyS9"), std::string::npos) << refused.err;
}

// ---- Card data -------------------------------------------------------------------------------

// A card like a payment card's: the card number, the expiry and the rest of track 2, a key on
// track 3; no zero in either, so that no digit of the card can hide in the masked file.
const std::string knownCard = "4929123456789=2512101|9876543219";
const std::vector<std::string> knownRun = {"write", "3", "5544332211", "read", "23", "read", "2"};

capture::Capture readBack(const std::string& path) {
  capture::Capture capture;
  std::string error;
  EXPECT_TRUE(capture::readCaptureFile(path, capture, error)) << error;
  return capture;
}

std::string bytesOf(const capture::Capture& capture) {
  std::string bytes;
  for (const capture::Call& call : capture.calls) {
    bytes += call.bytes;
  }
  return bytes;
}

// The default capture of a known card holds none of its digits, and differs from a clear
// capture of the same run only where the clear one holds a digit or a letter of data: every
// command, framing and status byte is where it was. It replays to the same command with exit 0.
TEST(CardData, RedactedCaptureHoldsNoDigitOfTheCardAndReplays) {
  const Folder folder;
  const std::string capture = (folder / "capture.jsonl").string();
  const std::string clearCapture = (folder / "clear.jsonl").string();
  const Session redacted =
      session(folder, {"--card", knownCard}, with({"--capture", capture}, knownRun));
  ASSERT_EQ(redacted.host.status, 0) << redacted.host.err;
  EXPECT_EQ(redacted.host.out, "4929123456789=2512101|5544332211\n4929123456789=2512101\n");
  const Session clear = session(folder, {"--card", knownCard},
                                with({"--capture", clearCapture, "--capture-clear"}, knownRun));
  ASSERT_EQ(clear.host.status, 0) << clear.host.err;
  EXPECT_TRUE(contains(clear.host.err, "msf-host: warning: the capture " + clearCapture +
                                           " holds the card data in the clear"))
      << clear.host.err;
  EXPECT_EQ(redacted.host.err.find("warning"), std::string::npos) << redacted.host.err;

  const std::string text = process::slurp(capture);
  EXPECT_NE(text.find(R"("redacted":true)"), std::string::npos) << text;
  EXPECT_NE(process::slurp(clearCapture).find(R"("redacted":false)"), std::string::npos);
  const capture::Capture masked = readBack(capture);
  const capture::Capture plain = readBack(clearCapture);
  EXPECT_EQ(masked.header.programVersion, TQ_VERSION);  // the version msf-host --version says
  EXPECT_EQ(bytesOf(masked).find_first_of("123456789"), std::string::npos)
      << capture::toHex(bytesOf(masked));
  ASSERT_EQ(masked.calls.size(), plain.calls.size());
  for (std::size_t at = 0; at < plain.calls.size(); ++at) {
    const capture::Call& call = masked.calls[at];
    EXPECT_EQ(call.op, plain.calls[at].op) << "call " << at;
    EXPECT_EQ(call.result, plain.calls[at].result) << "call " << at;
    const std::string& bytes = plain.calls[at].bytes;
    ASSERT_EQ(call.bytes.size(), bytes.size()) << "call " << at;
    for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
      if (call.bytes[offset] != bytes[offset]) {  // data: a digit or a letter, masked
        EXPECT_EQ(call.bytes[offset], capture::masked(bytes[offset])) << "call " << at;
      }
    }
  }
  const std::string plainBytes = bytesOf(plain);
  EXPECT_NE(plainBytes.find("4929123456789=2512101"), std::string::npos);
  EXPECT_NE(plainBytes.find("5544332211"), std::string::npos);

  const Session replayed = session(folder, {"--replay", capture}, knownRun);
  EXPECT_EQ(replayed.host.status, 0) << replayed.host.err;
  EXPECT_EQ(replayed.host.out, "0000000000000=0000000|0000000000\n0000000000000=0000000\n");
  EXPECT_EQ(replayed.emulator.status, 0) << replayed.emulator.err;
  EXPECT_TRUE(contains(replayed.emulator.err, "the replay ran to the end of the capture"))
      << replayed.emulator.err;
}

// A capture from 1.0.0, whose header has no "redacted" key, is clear and replays as it did.
TEST(CardData, CaptureWithoutTheKeyReplaysClear) {
  const Folder folder;
  const std::string capture = (folder / "capture.jsonl").string();
  const Session clear = session(folder, {"--card", knownCard},
                                with({"--capture", capture, "--capture-clear"}, knownRun));
  ASSERT_EQ(clear.host.status, 0) << clear.host.err;
  const std::string text = process::slurp(capture);
  const std::string key = R"(,"redacted":false)";
  const std::size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  spit(folder / "old.jsonl", std::string(text).erase(at, key.size()));
  const Session replayed = session(folder, {"--replay", (folder / "old.jsonl").string()}, knownRun);
  EXPECT_EQ(replayed.host.status, 0) << replayed.host.err;
  EXPECT_EQ(replayed.host.out, clear.host.out);
  EXPECT_EQ(replayed.emulator.status, 0) << replayed.emulator.err;
}

// A host that departs from a redacted capture, or from any capture under --redact, is told
// where with its data masked.
TEST(CardData, DepartureShowsNoCardData) {
  const Folder folder;
  const std::string capture = (folder / "capture.jsonl").string();
  const std::vector<std::string> write = {"write", "2", "1234"};
  const std::vector<std::string> other = with(quick, {"write", "2", "12a4"});
  for (const bool redacted : {true, false}) {
    std::vector<std::string> host = with({"--capture", capture}, write);
    std::vector<std::string> replay = {"--replay", capture};
    if (!redacted) {
      host.emplace_back("--capture-clear");
      replay.emplace_back("--redact");
    }
    ASSERT_EQ(session(folder, {}, host).host.status, 0);
    const Session replayed = session(folder, replay, other);
    EXPECT_EQ(replayed.emulator.status, 3) << replayed.emulator.err;
    EXPECT_NE(replayed.emulator.err.find(
                  "call 4 (line 5): the host's write differs from the capture at byte offset 2: "
                  "expected 30, got 58 (the captured write: 30 30 30 30)"),
              std::string::npos)
        << replayed.emulator.err;
    EXPECT_EQ(replayed.emulator.err.find("31 32"), std::string::npos) << replayed.emulator.err;
    if (!redacted) {  // a digit for another matches a redacted capture, masked as it is
      const Session digit = session(folder, replay, with(quick, {"write", "2", "1254"}));
      EXPECT_EQ(digit.emulator.status, 3) << digit.emulator.err;
      EXPECT_NE(digit.emulator.err.find("at byte offset 2, in value only: both are masked as 30 "
                                        "(the captured write: 30 30 30 30)"),
                std::string::npos)
          << digit.emulator.err;
    }
  }
}

}  // namespace
