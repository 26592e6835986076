// msf-host end to end: the built module, the serial channel and the emulated device on a
// pseudo-terminal, run as a person runs them, checked by output and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/pty_device.h"

namespace {

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs msf-host with args, its output caught in files so neither pipe can fill up.
Finished host(const std::vector<std::string>& args) {
  char outPath[] = "/tmp/msf-host-out-XXXXXX";
  char errPath[] = "/tmp/msf-host-err-XXXXXX";
  const int out = mkstemp(outPath);
  const int err = mkstemp(errPath);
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
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  Finished run;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int wait = 0;
    waitpid(pid, &wait, 0);
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out);
  close(err);
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  unlink(outPath);
  unlink(errPath);
  return run;
}

struct HostCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;     // the whole of standard output
  std::string errHas;  // a line that standard error must hold
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

const std::string longTrack(250, '5');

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
    {"BadSelectorOnRead", {"--emulate", "read", "4"}, 11, "", "read 4: errUnavailable (-1)"},
    {"BadSelectorOnWrite", {"--emulate", "write", "22", "1|2"}, 11, "", "errUnavailable (-1)"},
    {"PortMissing", {"--port", "/nonexistent/ttyS9", "read", "2"}, 11, "",
     "cannot open /nonexistent/ttyS9: No such file or directory"},
    {"PortNotATerminal", {"--port", "/dev/null", "write", "2", "1"}, 11, "",
     "/dev/null is not a terminal"},
    {"NoDeviceGiven", {"read", "2"}, 2, "", "no device: give --port PATH or --emulate"},
    {"UnknownCommand", {"--emulate", "erase", "2"}, 2, "", "unknown command \"erase\""},
    {"MissingTrack", {"--emulate", "read"}, 2, "", "read needs its arguments: read TRACK"},
    {"PluginMissing", {"--plugin", "/nonexistent/Tq4715.so", "name"}, 3, "",
     "cannot load plug-in /nonexistent/Tq4715.so"},
    {"PluginIsAProgram", {"--plugin", MSF_HOST_PATH, "name"}, 3, "", "cannot load plug-in"},
    {"PluginIsText", {"--plugin", __FILE__, "name"}, 3, "", "cannot load plug-in"},
    {"PluginWithoutEntry", {"--plugin", NO_ENTRY_MODULE, "name"}, 4, "",
     "has no addDevice"},
    {"PluginOfOtherKind", {"--plugin", WRONG_KIND_MODULE, "--emulate", "read", "2"}, 5, "",
     "drives \"pos\", not \"msf\""},
};
// clang-format on

class HostCases : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostCases, OutputAndExitStatus) {
  const HostCase& c = GetParam();
  const Finished run = host(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Host, HostCases, ::testing::ValuesIn(hostCases),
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

}  // namespace
