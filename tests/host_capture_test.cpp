// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host --capture writes only a private file of its own: a link, a FIFO, a terminal, a
// folder, a file with other names or of another user, the port (whatever path names it) and
// the plug-in module are refused before the plug-in is loaded, each leaving its target as it
// was; a capture is mode 0600 whatever the umask, an existing file's too. A masked capture,
// and standard error under --redact, hold no digit of the card data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "capture/capture_format.h"
#include "tests/host_run.h"
#include "tests/process.h"
#include "tests/scripted_pty.h"

namespace {

namespace fs = std::filesystem;
using hostrun::Finished;
using hostrun::has;
using hostrun::host;
using hostrun::noPort;
using process::spit;

const std::string kept = "kept\n";
constexpr uid_t nobody = 65534;
const std::string noPlugin = "/nonexistent/Tq4715.so";

fs::perms permissionsOf(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::mask;
}

// A folder of things a capture must not be written to, beside a real terminal as the port and
// a copy of the plug-in module; removed afterwards.
class Targets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.ok()) << device_.error();
    std::string name = (fs::temp_directory_path() / "tq-capture-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
    spit(folder_ / "target", kept);
    fs::create_symlink(folder_ / "target", folder_ / "link");
    fs::create_symlink(folder_ / "absent", folder_ / "dangling");
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder_ / "folder");
    spit(folder_ / "other", kept);
    fs::create_hard_link(folder_ / "other", folder_ / "hard");
    fs::create_symlink(device_.path(), folder_ / "port");
    fs::create_symlink(device_.path(), folder_ / "second");
    const fs::path module = fs::path(MSF_HOST_PATH).parent_path() / "Tq4715.so";
    fs::copy_file(module, folder_ / "Tq4715.so");
    fs::create_symlink(folder_ / "Tq4715.so", folder_ / "module-link");
    module_ = process::slurp((folder_ / "Tq4715.so").string());
    ASSERT_FALSE(module_.empty());
    spit(folder_ / "foreign", kept);
    if (geteuid() == 0) {
      ASSERT_EQ(chown((folder_ / "foreign").c_str(), nobody, nobody), 0);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // "@PTS@" is the terminal's own path; any other word starting with "@" a file in the folder.
  [[nodiscard]] std::string path(const std::string& word) const {
    if (word == "@PTS@") {
      return device_.path();
    }
    return word.starts_with('@') ? (folder_ / word.substr(1)).string() : word;
  }

  // Everything as SetUp left it: nothing written through a link, into a FIFO, a terminal, a
  // folder or another name of a file, and the module whole.
  void expectUntouched() const {
    EXPECT_EQ(device_.received(), "");
    EXPECT_EQ(process::slurp((folder_ / "target").string()), kept);
    EXPECT_FALSE(fs::exists(folder_ / "absent"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder_ / "fifo")));
    EXPECT_TRUE(fs::is_empty(folder_ / "folder"));
    EXPECT_EQ(process::slurp((folder_ / "other").string()), kept);
    EXPECT_EQ(process::slurp((folder_ / "Tq4715.so").string()), module_);
    EXPECT_EQ(process::slurp((folder_ / "foreign").string()), kept);
  }

  scripted::ScriptedPty device_{{"", {{"", "", scripted::Fault::silence}}}};
  fs::path folder_;
  std::string module_;
};

struct Refusal {
  const char* name;
  std::string capture;  // a word for Targets::path
  std::string port;
  std::string plugin;  // a plug-in that does not load shows the refusal came first
  std::string reason;
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// clang-format off
const Refusal refusals[] = {
    {"SymbolicLink", "@link", noPort, noPlugin,
     "it is a symbolic link; give the path of a file of its own"},
    {"DanglingLink", "@dangling", noPort, noPlugin, "it is a symbolic link"},
    {"Fifo", "@fifo", noPort, noPlugin, "it is a FIFO, not a regular file"},
    {"Terminal", "@PTS@", noPort, noPlugin,
     "it is a character device (such as a terminal), not a regular file"},
    {"Folder", "@folder", noPort, noPlugin, "it is a folder, not a regular file"},
    {"HardLink", "@hard", noPort, noPlugin,
     "it has other names (2 hard links); give the path of a file of its own"},
    {"PortByItsOwnPath", "@PTS@", "@port", noPlugin, "it is the port ("},
    {"PortByItsLink", "@port", "@PTS@", noPlugin, "it is the port ("},
    {"PortByASecondLink", "@second", "@port", noPlugin, "it is the port ("},
    {"Plugin", "@Tq4715.so", noPort, "@Tq4715.so", "it is the plug-in module in use ("},
    {"PluginByALink", "@module-link", noPort, "@Tq4715.so", "it is the plug-in module in use ("},
    {"PluginLoadedByALink", "@Tq4715.so", noPort, "@module-link",
     "it is the plug-in module in use ("},
    {"AnotherUsersFile", "@foreign", noPort, noPlugin,
     "it belongs to another user (uid 65534); give the path of a file of your own"},
    {"NotACapture", "@target", noPort, noPlugin,
     "it is not a capture (its first line is not a capture's header) and not empty; "
     "--capture-force replaces it"},
};
// clang-format on

class Refusals : public Targets, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ExitTwoWithTheReasonAndTheTargetUntouched) {
  const Refusal& c = GetParam();
  if (c.capture == "@foreign" && geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  const std::string capture = path(c.capture);
  const Finished run = host({"--plugin", path(c.plugin), "--port", path(c.port), "--capture",
                             capture, "write", "2", "1234"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(has(run.err, "msf-host: cannot create the capture " + capture + ": " + c.reason))
      << run.err;
  expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Capture, Refusals, ::testing::ValuesIn(refusals),
                         [](const auto& test) { return std::string(test.param.name); });

// An earlier capture's first line, for a file that may be replaced.
std::string earlierCapture() {
  capture::Header header{
      capture::formatVersion, "msf-host", "1.0.0", "/x/Tq4715.so", "/x/tty", 9600, 1000};
  return capture::headerLine(header) + "\n";
}

// Whatever the umask, a new capture is 0600; so is a file it replaces, and nothing of that
// file's content is left.
TEST_F(Targets, CaptureIsPrivateWhateverTheUmask) {
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  for (const mode_t mask : {022U, 0U, 077U, 0277U}) {
    const fs::path fresh = folder_ / ("fresh-" + std::to_string(mask));
    const fs::path replaced = folder_ / ("replaced-" + std::to_string(mask));
    spit(replaced, earlierCapture() + std::string(10000, 'x'));
    fs::permissions(replaced, fs::perms::all);
    const mode_t before = umask(mask);
    std::vector<Finished> runs;
    for (const fs::path& capture : {fresh, replaced}) {
      runs.push_back(
          host({"--emulate", "--card", "1|2", "--capture", capture.string(), "read", "23"}));
    }
    umask(before);
    for (const Finished& run : runs) {
      EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(permissionsOf(fresh), ownerOnly) << "umask " << mask;
    EXPECT_EQ(permissionsOf(replaced), ownerOnly) << "umask " << mask;
    const std::string text = process::slurp(replaced.string());
    EXPECT_TRUE(text.starts_with(R"({"format":"tq4715-capture")")) << text;
    // The emulated device's terminal, started before the capture was made and checked too.
    EXPECT_TRUE(has(text, R"("port":"/dev/pts/)")) << text;
    // Not a run of the old content (a path may hold an "x", as linux-i386 does).
    EXPECT_EQ(text.find(std::string(16, 'x')), std::string::npos) << text;
  }
}

// ---- Card data masked --------------------------------------------------------------------

struct MaskedRun {
  const char* name;
  std::vector<std::string> args;  // run with --trace --redact --capture
  int status;
  std::vector<std::string> secrets;  // card data given on the command line, of no "0"
};

void PrintTo(const MaskedRun& c, std::ostream* out) { *out << c.name; }

constexpr int anyStatus = -2;

const std::string knownCard = "4929773188=2512|5544";

// clang-format off
const MaskedRun maskedRuns[] = {
    {"WriteAndRead", {"--card", knownCard, "write", "2", "5555666677", "read", "23"}, 0,
     {"4929773188", "5555666677", "5544"}},
    {"Warnings", {"--lenient", "write", "2", "41111x" + std::string(40, '8')}, 0, {"41111x", "8888"}},
    {"WrongWords", {"write", "2", "4111", "5678"}, 2, {"5678"}},
    {"TrackWord", {"read", "4111"}, 11, {"4111"}},
    // --raw text that holds the device's own framing: a read command, whose answer is the
    // card's track, and bytes after ESCs. What the device makes of them depends on when its
    // answers meet the host's next bytes, so any exit status will do.
    {"RawReadAmidText", {"--pace", "--card", knownCard, "--raw", "--timeout-unit-ms", "20",
     "write", "2", "\x1b]8888"}, anyStatus, {"4929773188", "8888"}},
    {"RawEscapesAmidText", {"--raw", "write", "2", "\x1b\x34\x1b\x39"}, 16, {}},
    {"RawBothTracksCommands", {"--card", knownCard, "--raw", "--timeout-unit-ms", "20", "write",
     "2", "7\x1b\x42]\x1bj\x1bT]9"}, anyStatus, {"4929773188", "5544"}},
};
// clang-format on

// Every byte of the capture: none is a digit but the masked "0".
std::string capturedBytes(const std::string& path) {
  capture::Capture capture;
  std::string error;
  EXPECT_TRUE(capture::readCaptureFile(path, capture, error)) << error;
  EXPECT_TRUE(capture.header.redacted);
  std::string bytes;
  for (const capture::Call& call : capture.calls) {
    bytes += call.bytes;
  }
  return bytes;
}

// What standard error shows of bytes: the trace's hex, and every quoted text once its escapes
// are taken out.
std::string shownBytes(const std::string& err) {
  static const std::regex hex(R"(\[([0-9a-f ]*)\])");
  static const std::regex quoted(R"("(?:[^"\\]|\\.)*")");
  static const std::regex escape(R"(\\x[0-9a-f]{2})");
  std::string shown;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), hex); it != std::sregex_iterator();
       ++it) {
    std::string bytes;
    EXPECT_TRUE(capture::fromHex((*it)[1].str(), bytes)) << it->str();
    shown += bytes;
  }
  for (auto it = std::sregex_iterator(err.begin(), err.end(), quoted); it != std::sregex_iterator();
       ++it) {
    shown += std::regex_replace(it->str(), escape, "");
  }
  return shown;
}

class MaskedRuns : public ::testing::TestWithParam<MaskedRun> {};

TEST_P(MaskedRuns, NoCardDigitInTheCaptureOrOnStandardError) {
  const MaskedRun& c = GetParam();
  char folder[] = "/tmp/tq-masked-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/capture.jsonl";
  std::vector<std::string> args = {"--emulate", "--trace", "--redact", "--capture", file};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Finished run = host(args);
  if (c.status != anyStatus) {
    EXPECT_EQ(run.status, c.status) << run.err;
  }
  if (fs::exists(file)) {
    const std::string bytes = capturedBytes(file);
    EXPECT_EQ(bytes.find_first_of("123456789"), std::string::npos) << capture::toHex(bytes);
  }
  const std::string shown = shownBytes(run.err);
  EXPECT_EQ(shown.find_first_of("123456789"), std::string::npos) << shown << "\n" << run.err;
  // Searched without what a slow run or mkdtemp could spell with four digits: the trace's
  // times ("trace  1234.567 ms") and the test's random folder.
  static const std::regex traceTime(R"((^|\n)trace +[0-9.]+ ms)");
  const std::string said = process::without(std::regex_replace(run.err, traceTime, "$1"), folder);
  for (const std::string& secret : c.secrets) {
    for (std::size_t at = 0; at + 4 <= secret.size(); ++at) {
      EXPECT_FALSE(has(said, secret.substr(at, 4))) << secret.substr(at, 4) << " in " << run.err;
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

INSTANTIATE_TEST_SUITE_P(Capture, MaskedRuns, ::testing::ValuesIn(maskedRuns),
                         [](const auto& test) { return std::string(test.param.name); });

// What a capture replaces: an empty file or a capture; anything else only with
// --capture-force, and otherwise it is left as it was.
struct Replacement {
  const char* name;
  std::string content;  // of the file there
  bool force;
  bool replaced;
};

void PrintTo(const Replacement& c, std::ostream* out) { *out << c.name; }

const std::string emulatorLog = "msf-emulator: serving on /dev/pts/7\nmsf-emulator: reset\n";

// clang-format off
const Replacement replacements[] = {
    {"EmptyFile", "", false, true},
    {"EarlierCapture", earlierCapture() + R"({"us":1,"op":"open","mode":0,"result":0})" "\n",
     false, true},
    {"CaptureCutShortInItsHeader", earlierCapture().substr(0, 40), false, false},
    {"AnotherProgramsLog", emulatorLog, false, false},
    {"JsonOfAnotherKind", R"({"format":"other","version":1})" "\n", false, false},
    {"LogForced", emulatorLog, true, true},
};
// clang-format on

class Replacements : public Targets, public ::testing::WithParamInterface<Replacement> {};

TEST_P(Replacements, OnlyACaptureOrAnEmptyFileUnlessForced) {
  const Replacement& c = GetParam();
  const fs::path file = folder_ / "existing";
  spit(file, c.content);
  std::vector<std::string> args = {"--emulate", "--card", "1|2", "--capture", file.string()};
  if (c.force) {
    args.emplace_back("--capture-force");
  }
  args.insert(args.end(), {"read", "23"});
  const Finished run = host(args);
  const std::string text = process::slurp(file.string());
  if (c.replaced) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1|2\n");
    EXPECT_TRUE(text.starts_with(R"({"format":"tq4715-capture")")) << text;
    EXPECT_TRUE(has(text, R"("port":"/dev/pts/)")) << text;
  } else {
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(has(
        run.err, "msf-host: cannot create the capture " + file.string() + ": it is not a capture"))
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(text, c.content);
  }
}

INSTANTIATE_TEST_SUITE_P(Capture, Replacements, ::testing::ValuesIn(replacements),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
