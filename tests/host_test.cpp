// msf-host end to end: the built module, the serial channel and a device on a real
// pseudo-terminal (the emulated one, or a scripted one that plays faults), run as a person
// runs them, checked by output, exit status, time taken and the port's settings afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/pty_device.h"
#include "tests/scripted_pty.h"
#include "tq_version.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using scripted::Fault;
using scripted::Script;
using scripted::ScriptedPty;
using scripted::Step;

// The plug-in's side of the conversation, as the device sees it.
const std::string readBoth =
    "\x1b"
    "0"
    "\x1b"
    "B]";
const std::string statusRequest = "\x1bj";
const std::string writeEnd = "\x1d\x1b\\";
std::string writeTwo(const std::string& text) {
  return "\x1b"
         "0"
         "\x1bt" +
         text + writeEnd + statusRequest;
}

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
  std::chrono::duration<double> took{};
};

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// msf-host running with args, its output caught in files so neither pipe can fill up;
// standard output goes to `out` instead when it is given.
class Running {
 public:
  explicit Running(const std::vector<std::string>& args, int out = -1) {
    outFd_ = mkstemp(outPath_);
    errFd_ = mkstemp(errPath_);
    std::vector<std::string> words = {MSF_HOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out >= 0 ? out : outFd_, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd_, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    started_ = Clock::now();
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  Running(Running&&) = delete;
  Running& operator=(Running&&) = delete;
  ~Running() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(outFd_);
    close(errFd_);
    unlink(outPath_);
    unlink(errPath_);
  }

  void signal(int number) const { kill(pid_, number); }

  // Waits for the end, within a bound far beyond any case's; a program still running then
  // is killed and reported with status -1.
  Finished finish() {
    Finished run;
    const auto until = Clock::now() + 60s;
    int wait = 0;
    while (pid_ > 0 && waitpid(pid_, &wait, WNOHANG) == 0) {
      if (Clock::now() >= until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &wait, 0);
        wait = -1;
        break;
      }
      std::this_thread::sleep_for(2ms);
    }
    run.took = Clock::now() - started_;
    if (pid_ > 0 && wait != -1) {
      run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 256 + WTERMSIG(wait);
    }
    pid_ = -1;
    run.out = slurp(outPath_);
    run.err = slurp(errPath_);
    return run;
  }

 private:
  char outPath_[32] = "/tmp/msf-host-out-XXXXXX";
  char errPath_[32] = "/tmp/msf-host-err-XXXXXX";
  int outFd_ = -1;
  int errFd_ = -1;
  pid_t pid_ = -1;
  Clock::time_point started_;
};

Finished host(const std::vector<std::string>& args) { return Running(args).finish(); }

// Every "@PORT@" in args replaced by path.
std::vector<std::string> onPort(std::vector<std::string> args, const std::string& path) {
  for (std::string& arg : args) {
    if (arg == "@PORT@") {
      arg = path;
    }
  }
  return args;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- Command lines, against the emulated device or none at all --------------------------

struct HostCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;     // the whole of standard output
  std::string errHas;  // a line that standard error must hold
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

const std::string longTrack(250, '5');
const std::string fullTrackTwo(40, '2');
const std::string overTrackTwo(41, '2');
const std::string overTrackThree(108, '3');
// A path where no port is: a case that exits 2 with it shows nothing was opened.
const std::string noPort = "/nonexistent/ttyS9";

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
    {"TextLikeAnOption", {"--emulate", "write", "2", "-5", "read", "2"}, 0, "-5\n", "ok (2)"},
    {"StopsAtFirstFailure", {"--emulate", "--fail-writes", "write", "2", "1", "name"}, 16, "",
     "errWriteFailed (-6)"},
    {"BackslashEscaped", {"--emulate", "--card", "a\\x41b\x01", "read", "2"}, 0,
     "a\\\\x41b\\x01\n", "ok (7)"},
    {"FullTrackTwo", {"--emulate", "write", "2", fullTrackTwo, "read", "2"}, 0,
     fullTrackTwo + "\n", "ok (40)"},
    {"OverTrackTwoWarned", {"--emulate", "write", "2", overTrackTwo, "read", "2"}, 0,
     overTrackTwo + "\n", "warning: write 2 \"" + fullTrackTwo + "...\" (41 characters): "
     "track 2 of a standard card holds 40 characters; this text has 41"},
    {"OverTrackThreeWarned", {"--emulate", "write", "23", "1|" + overTrackThree}, 0, "",
     "track 3 of a standard card holds 107 characters; this text has 108"},
    {"RawSendsAsGiven", {"--emulate", "--raw", "write", "2", "12?34", "read", "2"}, 0, "12\n",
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
     "read", "23"}, 0, "11|\\x00\n", "ok (4)"},
    {"Overflow", {"--emulate", "--card", longTrack, "read", "2"}, 13, "", "errOverflow (-3)"},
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
    {"PluginMissing", {"--plugin", "/nonexistent/Tq4715.so", "name"}, 3, "",
     "cannot load plug-in /nonexistent/Tq4715.so"},
    {"PluginIsAProgram", {"--plugin", MSF_HOST_PATH, "name"}, 3, "", "cannot load plug-in"},
    {"PluginIsText", {"--plugin", __FILE__, "name"}, 3, "", "cannot load plug-in"},
    {"PluginWithoutEntry", {"--plugin", NO_ENTRY_MODULE, "name"}, 4, "",
     "has no addDevice"},
    {"PluginOfOtherKind", {"--plugin", WRONG_KIND_MODULE, "--emulate", "read", "2"}, 5, "",
     "drives \"pos\", not \"msf\""},
    {"Version", {"--version"}, 0, std::string("msf-host ") + TQ_VERSION + "\n", ""},
};

// Command lines refused with exit 2, before any plug-in is loaded or port opened.
const HostCase badLines[] = {
    {"NoCommand", {}, 2, "", "msf-host: usage: msf-host [OPTIONS] COMMAND..."},
    {"OnlyOptions", {"--emulate", "--trace"}, 2, "", "msf-host: no command given"},
    {"UnknownOption", {"--frob", "name"}, 2, "", "msf-host: unknown option --frob"},
    {"UnknownOptionWithValue", {"name", "--frob=1"}, 2, "", "unknown option --frob"},
    {"UnknownShortOption", {"-x", "name"}, 2, "", "unknown option -x"},
    {"UnknownCommand", {"--emulate", "erase", "2"}, 2, "", "unknown command \"erase\""},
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
    {"BaudNotOffered", {"--baud", "1234", "--emulate", "read", "2"}, 2, "", "--baud"},
    {"DeadlineNegative", {"--deadline", "-1", "name"}, 2, "", "--deadline"},
    {"DeadlineNotANumber", {"--deadline", "soon", "name"}, 2, "", "--deadline"},
    {"ValueMissing", {"name", "--port"}, 2, "", "--port"},
    {"NoDeviceGiven", {"read", "2"}, 2, "", "no device: give --port PATH or --emulate"},
};
// clang-format on

class HostCases : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostCases, OutputAndExitStatus) {
  const HostCase& c = GetParam();
  const Finished run = host(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_TRUE(has(run.err, c.errHas)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Host, HostCases, ::testing::ValuesIn(hostCases),
                         [](const auto& test) { return std::string(test.param.name); });
INSTANTIATE_TEST_SUITE_P(BadLine, HostCases, ::testing::ValuesIn(badLines),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Host, TraceShowsEveryChannelCall) {
  const Finished run = host({"--emulate", "--card", "1|2", "--trace", "read", "23"});
  EXPECT_EQ(run.status, 0);
  const char* expected[] = {
      "open  mode 0 -> 0",
      "write 2 bytes [1b 30] \"\\x1b0\" -> 2",
      "write 3 bytes [1b 42 5d] \"\\x1bB]\" -> 3",
      "read  count 1 timeout 10 got [41] \"A\" -> 1",
      "purge  -> 0",
      "write 2 bytes [1b 6a] \"\\x1bj\" -> 2",
      "read  count 1 timeout 10 got [70] \"p\" -> 1",
      "close  -> 0",
  };
  std::size_t from = 0;
  for (const char* line : expected) {
    const std::size_t at = run.err.find(line, from);
    ASSERT_NE(at, std::string::npos) << line << "\nin\n" << run.err;
    from = at;
  }
}

// --port takes any terminal: here the emulator's, opened by path like a real port.
TEST(Host, PortOfAnotherDevice) {
  std::string error;
  auto device = emulator::PtyDevice::start({"4711", "0815"}, {}, 0, error);
  ASSERT_NE(device, nullptr) << error;
  const Finished run =
      host({"--port", device->portPath(), "--baud", "19200", "write", "3", "99", "read", "23"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "4711|99\n");
}

// Every option --help lists is in the README, and the other way round.
TEST(Host, HelpAndReadmeAgree) {
  const Finished help = host({"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string readme = slurp(README_PATH);
  const std::size_t from = readme.find("## Trying it: msf-host");
  ASSERT_NE(from, std::string::npos);
  const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
  const std::regex option("--[a-z][a-z0-9-]*");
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
  for (const std::string& name : inHelp) {
    EXPECT_TRUE(inReadme.contains(name)) << name << " is in --help, not in the README";
  }
  for (const std::string& name : inReadme) {
    EXPECT_TRUE(inHelp.contains(name)) << name << " is in the README, not in --help";
  }
  EXPECT_TRUE(has(help.out, "1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400"));
  EXPECT_TRUE(has(help.out, "Exit status:"));
}

// ---- Output that cannot be written --------------------------------------------------------

struct Sink {
  const char* name;
  int (*open)();  // the descriptor msf-host gets as its standard output
  std::string errHas;
};

void PrintTo(const Sink& s, std::ostream* out) { *out << s.name; }

int fullDisk() { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }

int closedPipe() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return -1;
  }
  close(ends[0]);
  return ends[1];
}

const Sink sinks[] = {
    {"FullDisk", fullDisk, "cannot write the output: No space left on device"},
    {"ClosedPipe", closedPipe, "cannot write the output: Broken pipe"},
};

class OutputFails : public ::testing::TestWithParam<Sink> {};

TEST_P(OutputFails, IsAFailure) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--emulate", "--card", "12", "read", "2"},
        std::vector<std::string>{"name"}}) {
    const int out = GetParam().open();
    ASSERT_GE(out, 0);
    Running running(args, out);
    close(out);
    const Finished run = running.finish();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(has(run.err, GetParam().errHas)) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Host, OutputFails, ::testing::ValuesIn(sinks),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- A scripted device on a pseudo-terminal -----------------------------------------------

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
     {"p", {{writeTwo("1234"), "q"}, {"\x1b" "0", ""}}},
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

// The emulated device is stopped too: the program ends at once.
TEST(Host, InterruptedWithTheEmulator) {
  Running running({"--emulate", "--no-card", "read", "23"});
  std::this_thread::sleep_for(300ms);
  running.signal(SIGINT);
  const Finished run = running.finish();
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_TRUE(has(run.err, "interrupted by SIGINT")) << run.err;
  EXPECT_LT(run.took.count(), 8);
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
