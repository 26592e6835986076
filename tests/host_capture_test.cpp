// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host --capture writes only a private file of its own: a link, a FIFO, a terminal, a
// folder, a file with other names or of another user, the port (whatever path names it) and
// the plug-in module are refused before the plug-in is loaded, each leaving its target as it
// was; a capture is mode 0600 whatever the umask, an existing file's too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_format.h"
#include "tests/host_run.h"
#include "tests/process.h"
#include "tests/scripted_pty.h"

namespace {

namespace fs = std::filesystem;
using hostrun::Finished;
using hostrun::has;
using hostrun::host;
using process::spit;

const std::string kept = "kept\n";
constexpr uid_t nobody = 65534;
const std::string noPlugin = "/nonexistent/Tq4715.so";
const std::string noPort = "/nonexistent/ttyS9";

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
