// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host against a scripted device on a real pseudo-terminal: faults played byte by byte,
// checked by output, exit status, time taken and the port's settings afterwards; signals in
// the middle of a transaction; a second user of the port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/host_run.h"
#include "tests/process.h"
#include "tests/scripted_pty.h"

namespace {

using namespace std::chrono_literals;
using hostrun::Clock;
using hostrun::Finished;
using hostrun::has;
using hostrun::host;
using hostrun::Running;
using scripted::Fault;
using scripted::Script;
using scripted::ScriptedPty;
using scripted::Step;

// The plug-in's side of the conversation, as the device sees it.
const std::string reset = {'\x1b', '0'};
const std::string readBoth = reset + "\x1b" + "B]";
const std::string statusRequest = "\x1bj";
const std::string writeEnd = "\x1d\x1b\\";
std::string writeTwo(const std::string& text) {
  return reset + "\x1bt" + text + writeEnd + statusRequest;
}

// Every "@PORT@" in args replaced by path.
std::vector<std::string> onPort(std::vector<std::string> args, const std::string& path) {
  for (std::string& arg : args) {
    if (arg == "@PORT@") {
      arg = path;
    }
  }
  return args;
}

struct PortCase {
  const char* name;
  Script script;
  std::vector<std::string> args;  // "@PORT@" stands for the device's terminal
  int status;
  std::string out;
  std::string errHas;
  double withinSeconds;  // far above what the case needs, far below what a hang takes
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

const std::string hugeText(100000, '1');

// clang-format off
const PortCase portCases[] = {
    {"StaleInputDiscarded",
     {"99", {{readBoth, "\x1bs1234A5678?"}, {statusRequest, "p"}}},
     {"--port", "@PORT@", "read", "23"}, 0, "1234|5678\n", "read 23: ok (9)", 20},
    {"StaleStatusDiscarded",
     {"p", {{writeTwo("1234"), "q"}, {reset, ""}}},
     {"--port", "@PORT@", "write", "2", "1234"}, 16, "", "errWriteFailed (-6)", 20},
    {"BabbleEndedByDeadline",
     {"", {{readBoth, "\x1bs", Fault::babble}}, "s"},
     {"--port", "@PORT@", "--deadline", "1", "--timeout-unit-ms", "100", "read", "23"}, 12, "",
     "read 23: errNoAnswer (-2): the deadline of 1 s passed", 8},
    {"EscapesEndedByDeadline",
     {"", {{readBoth, "\x1bs", Fault::babble}}, "\x1b"},
     {"--port", "@PORT@", "--deadline", "1", "--timeout-unit-ms", "100", "read", "23", "read",
      "23"}, 12, "", "the deadline of 1 s passed", 8},
    {"SlowNoiseEndedByDeadline",
     {"", {{readBoth, "\x1bs1A2?"}, {statusRequest, "", Fault::babble}}, "x", 100ms},
     {"--port", "@PORT@", "--deadline", "1", "read", "23"}, 12, "",
     "errNoAnswer (-2): the deadline of 1 s passed", 8},
    {"DeafDeviceEndsWriteAtDeadline",
     {"", {{"", "", Fault::deaf}}},
     {"--port", "@PORT@", "--deadline", "1", "--timeout-unit-ms", "100", "write", "2",
      hugeText}, 12, "", "errNoAnswer (-2): the deadline of 1 s passed", 8},
    {"DeafDeviceEndsWriteWithoutDeadline",
     {"", {{"", "", Fault::deaf}}},
     {"--port", "@PORT@", "--deadline", "0", "--timeout-unit-ms", "50", "write", "2", hugeText},
     12, "", "the device took no byte for 500 ms", 8},
    {"HangUpNamed",
     {"", {{readBoth, "\x1bs12", Fault::hangUp}}},
     {"--port", "@PORT@", "read", "23"}, 12, "",
     "read 23: errNoAnswer (-2): the device disconnected", 5},
    {"TakenBackReplyIsNoHangUp",
     {"", {{readBoth, "", Fault::takeBack}}, "\x1b"},
     {"--port", "@PORT@", "--deadline", "0.3", "--timeout-unit-ms", "100", "read", "23"}, 12,
     "", "read 23: errNoAnswer (-2): the deadline of 0.3 s passed", 8},
    {"SilenceTimesOut",
     {"", {{readBoth, "", Fault::silence}}},
     {"--port", "@PORT@", "--timeout-unit-ms", "20", "read", "23"}, 12, "",
     "errNoAnswer (-2): the device did not answer in time", 8},
    {"Success",
     {"", {{writeTwo("42"), "p"}, {readBoth, "\x1bs42A?"}, {statusRequest, "p"}}},
     {"--port", "@PORT@", "--baud", "38400", "write", "2", "42", "read", "23"}, 0, "42|\n",
     "read 23: ok (3)", 20},
    {"UnsendableDataSendsNothing",
     {"", {{"", "", Fault::silence}}},
     {"--port", "@PORT@", "write", "2", "4?2"}, 2, "", "\"?\" at place 2", 20},
};
// clang-format on

class PortCases : public ::testing::TestWithParam<PortCase> {};

// Besides output and status: in time, in step with the script, and the port's settings the
// same after the run as before it.
TEST_P(PortCases, EndsInTimeAndGivesSettingsBack) {
  const PortCase& c = GetParam();
  ScriptedPty device(c.script);
  ASSERT_TRUE(device.ok()) << device.error();
  const termios before = device.settings();
  const Finished run = host(onPort(c.args, device.path()));
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_TRUE(has(run.err, c.errHas)) << run.err;
  EXPECT_LT(run.took.count(), c.withinSeconds);
  EXPECT_EQ(device.mismatch(), "");
  if (c.status == 2) {
    EXPECT_EQ(device.received(), "");
  }
  // A line that hung up has no settings left to give back.
  const bool hungUp = std::any_of(c.script.steps.begin(), c.script.steps.end(),
                                  [](const Step& step) { return step.fault == Fault::hangUp; });
  if (!hungUp) {
    EXPECT_EQ(scripted::differences(before, device.settings()), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Host, PortCases, ::testing::ValuesIn(portCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct SignalCase {
  const char* name;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

const SignalCase signalCases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

class Interrupted : public ::testing::TestWithParam<SignalCase> {};

// Mid-transaction, waiting for a device that stays silent: the port is given back, the
// interruption named, the status 128 + the signal.
TEST_P(Interrupted, RestoresThePortAndSaysSo) {
  const SignalCase& c = GetParam();
  ScriptedPty device({"", {{readBoth, "", Fault::silence}}});
  ASSERT_TRUE(device.ok()) << device.error();
  const termios before = device.settings();
  Running running({"--port", device.path(), "read", "23"});
  ASSERT_TRUE(device.awaitReceived(readBoth, 20s));
  const auto signalled = Clock::now();
  running.signal(c.signal);
  const Finished run = running.finish();
  EXPECT_EQ(run.status, 128 + c.signal) << run.err;
  EXPECT_TRUE(has(run.err, std::string("read 23: interrupted by ") + c.name)) << run.err;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 5);
  EXPECT_EQ(scripted::differences(before, device.settings()), "");
}

INSTANTIATE_TEST_SUITE_P(Host, Interrupted, ::testing::ValuesIn(signalCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A pipe that nobody reads and that is full already: the write of the read's data waits.
int fullPipe(int& readEnd) {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return -1;
  }
  const std::string block(4096, 'x');
  while (::write(ends[1], block.data(), block.size()) > 0) {
  }
  while (::write(ends[1], block.data(), 1) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);  // msf-host's standard output blocks, as a FIFO's does
  readEnd = ends[0];
  return ends[1];
}

// Waits until the main thread of pid sleeps; false if it does not within the bound.
bool awaitAsleep(pid_t pid) {
  const std::string stat =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat";
  for (const auto until = Clock::now() + 20s; Clock::now() < until;
       std::this_thread::sleep_for(2ms)) {
    const std::string text = process::slurp(stat);
    const std::size_t state = text.rfind(") ");  // after the command's name, which may hold ")"
    if (state != std::string::npos && text.compare(state + 2, 1, "S") == 0) {
      return true;
    }
  }
  return false;
}

// Waiting to write its output, not in a transaction: the interruption is named all the same,
// and the status is 128 + the signal, not a failed write.
TEST_P(Interrupted, WhileItsOutputWaits) {
  const SignalCase& c = GetParam();
  int readEnd = -1;
  const int out = fullPipe(readEnd);
  ASSERT_GE(out, 0);
  Running running({"--emulate", "--card", "12", "--trace", "read", "2"}, out);
  close(out);
  ASSERT_TRUE(running.awaitErr("close  ->", 20s));
  ASSERT_TRUE(awaitAsleep(running.pid()));  // in the write that waits: nothing else is left
  running.signal(c.signal);
  const Finished run = running.finish();
  close(readEnd);
  EXPECT_EQ(run.status, 128 + c.signal) << run.err;
  EXPECT_TRUE(has(run.err, std::string("read 2: interrupted by ") + c.name)) << run.err;
  EXPECT_FALSE(has(run.err, "cannot write the output")) << run.err;
}

// The emulated device is stopped too: the program ends at once.
TEST(Host, InterruptedWithTheEmulator) {
  Running running({"--emulate", "--no-card", "--trace", "read", "23"});
  ASSERT_TRUE(running.awaitErr("write 3 bytes", 20s));
  const auto signalled = Clock::now();
  running.signal(SIGINT);
  const Finished run = running.finish();
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_TRUE(has(run.err, "read 23: interrupted by SIGINT")) << run.err;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 5);
}

// While one msf-host holds the port, a second is refused at once and sends nothing.
TEST(Host, SecondUserRefused) {
  ScriptedPty device({"", {{readBoth, "", Fault::silence}}});
  ASSERT_TRUE(device.ok()) << device.error();
  Running first({"--port", device.path(), "read", "23"});
  ASSERT_TRUE(device.awaitReceived(readBoth, 20s));
  const Finished second = host({"--port", device.path(), "write", "2", "1"});
  EXPECT_EQ(second.status, 11) << second.err;
  EXPECT_TRUE(has(second.err, "the port could not be opened: " + device.path() +
                                  " is in use by another program"))
      << second.err;
  EXPECT_LT(second.took.count(), 5);
  first.signal(SIGTERM);
  EXPECT_EQ(first.finish().status, 128 + SIGTERM);
  EXPECT_EQ(device.received(), readBoth);
}

// Any other program's lock on the port counts as well.
TEST(Host, PortLockedByAnotherProgram) {
  ScriptedPty device({"", {{"", "", Fault::silence}}});
  ASSERT_TRUE(device.ok()) << device.error();
  const int other = ::open(device.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  const Finished run = host({"--port", device.path(), "read", "2"});
  close(other);
  EXPECT_EQ(run.status, 11) << run.err;
  EXPECT_TRUE(has(run.err, "is in use by another program")) << run.err;
  EXPECT_EQ(device.received(), "");
}

}  // namespace
