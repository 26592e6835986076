// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host's trusted writes end to end, through the emulated device: --verify and --retries
// against weak writes, encode's journal across a kill and a resume, its refusals, its
// progress off and on a terminal, and the --json objects against their documented shapes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "encoding/card_file.h"
#include "tests/host_run.h"
#include "tests/process.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hostrun::Finished;
using hostrun::has;
using hostrun::host;
using hostrun::Running;
using nlohmann::json;

// Runs msf-host as a separate program and judges it by exit status, output and the journal it
// leaves. Single commands come first, from a table of cases; the encode tests then share a fixture
// that writes a card file in a fresh folder and reads the journal beside it. Journal and --json
// output both go through jsonLines, one object per line. Runs go through pipes by way of host, or
// through onTerminal where prompts and the status line matter. The last test compares the JSON
// objects with the examples in the documentation.
std::vector<json> jsonLines(const std::string& text) {
  std::vector<json> objects;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Parsing without exceptions turns a malformed line, such as one cut short by a kill, into a
    // discarded value instead of ending the test. On a last line without a newline the length is
    // huge, and substr clamps it to what is left.
    objects.push_back(json::parse(text.substr(start, end - start), nullptr, false));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return objects;
}

// The journal's events, its header left out.
std::vector<json> events(const fs::path& journal) {
  std::vector<json> lines = jsonLines(process::slurp(journal.string()));
  // The tests that poll may look before the program has written its header, and erasing from an
  // empty vector is undefined.
  if (!lines.empty()) {
    lines.erase(lines.begin());
  }
  return lines;
}

// How many times each line of the card file ended with this outcome.
std::map<std::size_t, int> countOf(const std::vector<json>& journal, const std::string& outcome) {
  std::map<std::size_t, int> counts;
  for (const json& event : journal) {
    // The default lets an event without an outcome pass uncounted; a matching one must carry its
    // line number.
    if (event.value("outcome", "") == outcome) {
      ++counts[event["line"].get<std::size_t>()];
    }
  }
  return counts;
}

// A card file of `count` cards, each of both tracks, after a comment line.
std::string cardFile(std::size_t count) {
  std::string text = "# a batch\n";
  for (std::size_t card = 1; card <= count; ++card) {
    // Card 1 becomes "4001=2512|1". The comment line comes first, so card n stands on line n + 1
    // of the file.
    text += std::to_string(4000 + card) + "=2512|" + std::to_string(card) + "\n";
  }
  return text;
}

// msf-host run on a terminal of its own, as a person runs it: its exit status (-1 when a
// signal ended it) and all it showed there.
std::pair<int, std::string> onTerminal(const std::vector<std::string>& args) {
  // Words from runner go ahead of the program's path, so execvp starts the first of them; with
  // none it starts msf-host itself.
  std::vector<std::string> argv = process::runner(MSF_HOST_PATH);
  argv.emplace_back(MSF_HOST_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (std::string& word : argv) {
    // The pointers lead into argv's own strings, so argv must not change from here until execvp
    // has used them.
    pointers.push_back(word.data());
  }
  pointers.push_back(nullptr);
  int master = -1;
  // The child gets the new terminal as its standard input, output and error; the parent keeps the
  // master side, where all three meet in one stream.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    return {-1, "no pseudo-terminal"};
  }
  if (pid == 0) {
    execvp(pointers[0], pointers.data());  // a runner is looked up in PATH
    // Reached only if execvp failed. _exit skips the exit handlers and stream buffers copied from
    // the test process, which would otherwise run or be flushed twice. 127 is the shell's status
    // for a command that could not be found.
    _exit(127);
  }
  std::string screen;
  char block[512];
  ssize_t got = 0;
  while ((got = read(master, block, sizeof block)) > 0) {  // EIO once the program has ended
    screen.append(block, static_cast<std::size_t>(got));
  }
  close(master);
  int status = 0;
  // Waiting comes after the reading: a program blocked on a full terminal buffer would never end
  // if the parent waited first.
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, screen};
}

// ---- Verify ---------------------------------------------------------------------------------

struct VerifyCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  std::vector<std::string> args;
  int status;
  // A piece of standard error that must appear; the rest of the output is not compared.
  std::string errHas;
};

// GoogleTest finds this overload by the argument's type and shows the case's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const VerifyCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const VerifyCase verifyCases[] = {
    {"Verified", {"--emulate", "--verify", "write", "23", "1234|5678"}, 0,
     "write 23 \"1234|5678\": Card good: the card reads back as written"},
    {"WeakWriteFails", {"--emulate", "--weak-writes", "1", "--seed", "3", "--verify", "write", "2",
     "1234567"}, 8, "write 2 \"1234567\": Not good: track 2 "},
    {"WeakWriteOfBothFails", {"--emulate", "--weak-writes", "1", "--seed", "1", "--verify",
     "write", "23", "1234567|89"}, 8, "Not good: track"},
    {"WeakWriteTrustedWithoutVerify", {"--emulate", "--weak-writes", "1", "--seed", "3", "write",
     "2", "1234567"}, 0, "ok (0): written"},
    {"RetrySucceeds", {"--emulate", "--weak-writes", "0.5", "--seed", "2", "--verify", "--retries",
     "5", "write", "2", "1234567"}, 0, "Card good: the card reads back as written"},
    {"RetriesUsedUp", {"--emulate", "--fail-writes", "--verify", "--retries", "2", "write", "2",
     "12"}, 16, "errWriteFailed (-6)"},
    {"EmptyTrackTwoKept", {"--emulate", "--card", "11|22", "--verify", "write", "23", "|5678"}, 0,
     "Card good: the card reads back as written"},
    {"FramingDropped", {"--emulate", "--lenient", "--raw", "--verify", "write", "2", "12s34"}, 8,
     "Not good: track 2 differs from what was written at place 3 (it reads back 4 "
     "characters, 5 were written)"},
    {"UnreadableTrack", {"--emulate", "--unreadable-track", "3", "--verify", "write", "3", "12"}, 8,
     "Not good: track 3 could not be read back: errReadFailed (-4)"},
    {"SignalAfterTheWrite", {"--plugin", SIGNAL_AFTER_WRITE_MODULE, "--emulate", "--weak-writes",
     "1", "--verify", "write", "2", "1234567"}, 143, "write 2 \"1234567\": interrupted by SIGTERM"},
    {"UnreadableTrackOfBoth", {"--emulate", "--unreadable-track", "3", "--verify", "write", "23",
     "1234|5678"}, 8, "Not good: track 3 could not be read back (1 attempt)\n"},
    {"NoCardTimesOut", {"--emulate", "--no-card", "--verify", "--timeout-unit-ms", "20", "write",
     "2", "12"}, 12, "errNoAnswer (-2)"},
    {"RetriesBeyondTen", {"--retries", "11", "name"}, 2, "--retries"},
    {"VerifyAndNoVerify", {"--verify", "--no-verify", "name"}, 2, "excludes"},
    {"JournalWithoutEncode", {"--emulate", "--journal", "j", "write", "2", "1"}, 2,
     "--journal is for the encode command: give encode FILE, or leave the option out"},
    {"TrackWithoutEncode", {"--track", "3", "name"}, 2, "--track is for the encode command"},
};
// clang-format on

class Verify : public ::testing::TestWithParam<VerifyCase> {};

// Each case is a complete command line, so a new one needs only a row in the table. In
// FramingDropped the five characters "12s34" come back as four, and the first difference is at
// place 3, counted from 1, where the "s" stood. Status 8 goes with a failed comparison or read
// back, while a write that itself fails gives 16.
TEST_P(Verify, WritesAreReadBack) {
  const VerifyCase& c = GetParam();
  const Finished run = host(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_TRUE(has(run.err, c.errHas)) << run.err;
}

// Makes one test per row, named like Encoding/Verify.WritesAreReadBack/Verified, so a single case
// can be chosen with a filter.
INSTANTIATE_TEST_SUITE_P(Encoding, Verify, ::testing::ValuesIn(verifyCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A write the card did not take never exits 0 under --verify, whatever the draws.
TEST(Encoding, WeakWritesNeverPassVerify) {
  for (const char* seed : {"1", "7", "11"}) {
    const Finished run = host({"--emulate", "--weak-writes", "0.5", "--seed", seed, "--verify",
                               "--retries", "5", "write", "23", "4111111111111=2512|1234"});
    EXPECT_TRUE(run.status == 0 || run.status == 8) << seed << ": " << run.err;
    EXPECT_EQ(run.status == 0, has(run.err, "Card good: the card reads back as written"))
        << run.err;
  }
}

// A retry is a write of its own: counted, and asked for on a terminal.
TEST(Encoding, RetriesAreCountedAndAskedFor) {
  const std::vector<std::string> args = {"--emulate", "--weak-writes", "0.5",       "--seed",
                                         "2",         "--verify",      "--retries", "5",
                                         "--json",    "write",         "2",         "1234567"};
  const Finished run = host(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const json object = json::parse(run.out, nullptr, false);
  EXPECT_EQ(object.value("attempts", 0), 2) << run.out;
  EXPECT_EQ(object.value("verify", ""), "verified") << run.out;
  EXPECT_FALSE(has(run.err, "swipe")) << "a prompt off a terminal: " << run.err;
  const auto [status, screen] = onTerminal(args);
  EXPECT_EQ(status, 0) << screen;
  EXPECT_EQ(process::firstMissingInOrder(
                screen, {"write 2 \"1234567\": swipe the card again to read it back",
                         "write 2 \"1234567\": swipe the card again to write it (attempt 2 of 6)",
                         "write 2 \"1234567\": swipe the card again to read it back",
                         "Card good: the card reads back as written"}),
            "")
      << screen;
}

// ---- Encode ---------------------------------------------------------------------------------

class Encode : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with paths in a folder
  // that was not made. The journal's path is the one encode uses without --journal: the card
  // file's name with ".journal" added.
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    cards_ = folder_ / "cards.txt";
    journal_ = folder_ / "cards.txt.journal";
  }
  void cards(const std::string& text) const { process::spit(cards_.string(), text); }
  [[nodiscard]] std::vector<std::string> encode(std::vector<std::string> options) const {
    // Options must stand before the command, so encode({"--trace"}) gives --emulate --trace encode
    // and the card file's path.
    options.insert(options.begin(), "--emulate");
    options.insert(options.end(), {"encode", cards_.string()});
    return options;
  }

  testfiles::TempFolder folder_;
  fs::path cards_;
  fs::path journal_;
};

// Killed in the middle, then run again: every card ends verified exactly once, and the card
// the kill cut short is reported and encoded again.
TEST_F(Encode, TwentyCardsKilledAndResumed) {
  constexpr std::size_t count = 20;
  cards(cardFile(count));
  // Weak writes make some cards need a retry, and the short swipe delay stretches the run enough
  // for the kill to land in the middle of a card.
  const std::vector<std::string> args =
      encode({"--weak-writes", "0.3", "--seed", "5", "--retries", "5", "--swipe-delay", "0.02"});
  // 0 stands for no card cut short; it cannot clash with a real line, as lines count from 1.
  std::size_t cutShort = 0;
  {
    const Running first(args);
    const auto until = hostrun::Clock::now() + 20s;
    std::vector<json> journal;
    // The deadline keeps a stuck program from hanging the test: the kill then comes anyway, and
    // the checks below judge what is there.
    while (hostrun::Clock::now() < until) {
      journal = events(journal_);
      // A finished card leaves two events, its start and its outcome. A journal of 9 events ending
      // in "started" therefore means four cards done and a fifth in hand.
      if (journal.size() >= 8 && journal.back().value("outcome", "") == "started") {
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    first.signal(SIGKILL);
  }
  // Read afresh, because the program may have gone on between the last poll and the kill. For the
  // same reason the last event may no longer be a start, and the checks below allow for both.
  const std::vector<json> killed = events(journal_);
  ASSERT_FALSE(killed.empty());
  if (killed.back().value("outcome", "") == "started") {
    cutShort = killed.back()["line"].get<std::size_t>();
  }
  const Finished second = host(args);
  EXPECT_EQ(second.status, 0) << second.err;
  if (cutShort != 0) {
    EXPECT_TRUE(has(second.err, "(line " + std::to_string(cutShort) +
                                    ") was interrupted in an earlier run: it is encoded again"))
        << second.err;
  }
  const std::vector<json> journal = events(journal_);
  const std::map<std::size_t, int> verified = countOf(journal, "verified");
  ASSERT_EQ(verified.size(), count) << process::slurp(journal_.string());
  for (const auto& [line, times] : verified) {
    // A second "verified" for a line would mean that the resumed run encoded a finished card
    // again.
    EXPECT_EQ(times, 1) << "line " << line;
  }
  // Works out what was left for the second run. With 9 events and a card cut short, (9 - 1) / 2 =
  // 4 cards were done, so 16 must be verified now; with 10 events and none cut short it is 20 - 5
  // = 15.
  EXPECT_TRUE(
      has(second.err, std::to_string(count - (killed.size() - (cutShort != 0 ? 1 : 0)) / 2) +
                          " verified, 0 written, 0 failed"))
      << second.err;
  // A third run finds everything done.
  const Finished third = host(args);
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_TRUE(has(third.err, "0 verified, 0 written, 0 failed, 20 skipped")) << third.err;
  for (const json& event : journal) {
    EXPECT_TRUE(event.contains("time") && event.contains("card")) << event.dump();
    // Each card line holds "2512", so this one search covers the whole batch.
    EXPECT_FALSE(has(event.dump(), "2512")) << "card data in the journal: " << event.dump();
  }
}

// ---- Encode's cases, each a run on a fresh folder -----------------------------------------

struct EncodeCase {
  const char* name;
  std::vector<std::string> options;  // "@NAME" is that file in the folder; encode FILE follows
  std::string journalBefore;         // the journal's content before the run; "-" for none
  int status;
  std::string errHas;
  // What the journal must not hold after the run; left out of most cases, and the initializer
  // keeps g++ from warning of each one.
  std::string journalLacks = {};  // NOLINT(readability-redundant-member-init)
  std::string cards = "@cards.txt";
  // "FROM:TO": folder FROM of the case's folder mounted on folder TO (both made empty) for the
  // run, in a mount namespace of its own; the case is skipped where none can be made.
  std::string bind = {};    // NOLINT(readability-redundant-member-init)
  std::string outHas = {};  // NOLINT(readability-redundant-member-init): in standard output
};

// The journal header of the cases' card file, "1234|5678\n", with track 23.
const std::string casesHeader =
    R"({"hash":"fnv1a64:996dde7b58ad4183","journal":1,"size":10,"track":23})"
    "\n";

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const EncodeCase encodeCases[] = {
    {"Verified", {}, "-", 0, "1 verified, 0 written, 0 failed", "\"failed\""},
    // The device took the write, then the signal came: the card was never read back.
    {"SignalAfterTheWrite", {"--plugin", SIGNAL_AFTER_WRITE_MODULE, "--weak-writes", "1"}, "-",
     143, "card 1 of 1 (line 1): Not good: interrupted by SIGTERM", "\"verified\""},
    // No file of the run is another, under any spelling, whatever --capture-force says.
    {"CaptureIsTheJournal", {"--capture", "@cards.txt.journal"}, "-", 2,
     "msf-host: --capture and encode's journal name the same file"},
    {"CaptureForcedOntoTheCards", {"--capture", "@./cards.txt", "--capture-force"}, "-", 2,
     "msf-host: --capture and encode FILE name the same file"},
    {"CardFileIsADevice", {}, "-", 2, "encode: /dev/null: it is a device, not a regular file", {},
     "/dev/null"},
    {"CardFileIsAFifo", {}, "-", 2, "fifo: it is a FIFO, not a regular file", {}, "@fifo"},
    // Two folders that are one: neither file is there yet, and nothing is left behind.
    {"CaptureIsTheJournalThroughABindMount", {"--capture", "@a/run.jsonl", "--journal", "@b/run.jsonl"},
     "-", 2, "msf-host: --capture and --journal name the same file", {}, "@cards.txt", "a:b"},
    // Or one through a link to the other's folder.
    {"CaptureIsTheJournalThroughAFolderLink",
     {"--capture", "@real/run.jsonl", "--journal", "@link/run.jsonl"}, "-", 2,
     "msf-host: --capture and --journal name the same file"},
    // A file that is no journal keeps its bytes, its mode and its times.
    {"NotesAreNoJournal", {}, "my notes\n", 2, "is not a journal of msf-host encode"},
    // An earlier run was killed during card 1, and a signal cuts card 1 short again: it is
    // interrupted once, and neither failed nor done on the progress line.
    {"KilledThenSignalledOnOneCard",
     {"--json", "--plugin", SIGNAL_AFTER_WRITE_MODULE, "--weak-writes", "1"},
     casesHeader + R"({"card":1,"line":1,"outcome":"started","time":"2026-12-24T08:15:02.123Z"})" "\n",
     143, "card 1 of 1 (line 1): Not good: interrupted by SIGTERM; 0 done, 0 failed", "\"verified\"", "@cards.txt", {},
     R"("interrupted":[1],")"},
    {"JournalOfAnotherCardFile", {},
     "{\"hash\":\"fnv1a64:0000000000000000\",\"journal\":1,\"size\":10,\"track\":23}\n", 2,
     "belongs to another card file or track"},
};
// clang-format on

class EncodeCases : public ::testing::TestWithParam<EncodeCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    process::spit((folder_.path() / "cards.txt").string(), "1234|5678\n");
    ASSERT_EQ(mkfifo((folder_.path() / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder_.path() / "real");
    fs::create_directory_symlink("real", folder_.path() / "link");
  }
  [[nodiscard]] std::string path(const std::string& word) const {
    return word.starts_with('@') ? (folder_.path() / word.substr(1)).string() : word;
  }
  testfiles::TempFolder folder_;
};

// Whether this process may make a mount namespace of its own and mount in it.
bool canBindMount() {
  return geteuid() == 0 && fs::exists("/usr/bin/unshare") &&
         process::run({"/usr/bin/unshare", "-m", "true"}).status == 0;
}

// The journal's mode and times, set before the run to what no write or mode change keeps:
// mode 0644, its access time before its change, as a read under relatime would change it.
struct Stamp {
  mode_t mode = 0;
  timespec access{};
  timespec change{};
  timespec status{};
  bool operator==(const Stamp& other) const {
    const auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return mode == other.mode && same(access, other.access) && same(change, other.change) &&
           same(status, other.status);
  }
};

Stamp stampOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(stat(file.c_str(), &info), 0);
  return {info.st_mode & 07777, info.st_atim, info.st_mtim, info.st_ctim};
}

Stamp stamped(const fs::path& file) {
  EXPECT_EQ(chmod(file.c_str(), 0644), 0);
  const timespec times[2] = {{1000000000, 0}, {1100000000, 0}};  // accessed before its change
  EXPECT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  return stampOf(file);
}

TEST_P(EncodeCases, ExitStatusMessageAndJournal) {
  const EncodeCase& c = GetParam();
  const fs::path journal = folder_.path() / "cards.txt.journal";
  Stamp before;
  if (c.journalBefore != "-") {
    process::spit(journal.string(), c.journalBefore);
    before = stamped(journal);
  }
  std::vector<std::string> args = {"--emulate"};
  for (const std::string& word : c.options) {
    args.push_back(path(word));
  }
  args.insert(args.end(), {"encode", path(c.cards)});
  Finished run;
  if (c.bind.empty()) {
    run = host(args);
  } else {
    if (!canBindMount()) {
      GTEST_SKIP() << "no mount namespace for a bind mount here (not root, or no unshare -m)";
    }
    const fs::path from = folder_.path() / c.bind.substr(0, c.bind.find(':'));
    const fs::path to = folder_.path() / c.bind.substr(c.bind.find(':') + 1);
    fs::create_directory(from);
    fs::create_directory(to);
    std::vector<std::string> argv = {"/usr/bin/unshare",
                                     "-m",
                                     "sh",
                                     "-c",
                                     "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                                     "sh",
                                     from.string(),
                                     to.string()};
    const std::vector<std::string> runner = process::runner(MSF_HOST_PATH);
    argv.insert(argv.end(), runner.begin(), runner.end());
    argv.emplace_back(MSF_HOST_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    const process::Finished bound = process::run(argv);
    run.status = bound.status;
    run.out = bound.out;
    run.err = bound.err;
    EXPECT_TRUE(fs::is_empty(from)) << "a refused run left a file behind";
  }
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_TRUE(has(run.err, c.errHas)) << run.err;
  EXPECT_EQ(process::slurp((folder_.path() / "cards.txt").string()), "1234|5678\n");
  const Stamp stampAfter = c.journalBefore != "-" ? stampOf(journal) : Stamp{};  // before a read
  const std::string after = fs::exists(journal) ? process::slurp(journal.string()) : "";
  if (c.status == 2 && c.journalBefore == "-") {
    EXPECT_FALSE(fs::exists(journal)) << "a journal was made by a refused run";
    EXPECT_TRUE(fs::is_empty(folder_.path() / "real")) << "a refused run left a file behind";
  }
  if (c.status == 2 && c.journalBefore != "-") {
    EXPECT_EQ(after, c.journalBefore) << "a refused journal was changed";
    EXPECT_TRUE(stampAfter == before) << "a refused journal's mode or times changed";
  }
  if (!c.journalLacks.empty()) {
    EXPECT_FALSE(has(after, c.journalLacks)) << after;
  }
  EXPECT_TRUE(has(run.out, c.outHas)) << run.out;
}

// Gives names such as Encode/EncodeCases.ExitStatusMessageAndJournal/Verified.
INSTANTIATE_TEST_SUITE_P(Encode, EncodeCases, ::testing::ValuesIn(encodeCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Encode, BadLineRefusedBeforeAnyWrite) {
  cards("1234|5678\n\n4111x=2512|99\n");
  const Finished run = host(encode({"--trace"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(has(run.err,
                  "cards.txt: line 3: track 2 holds only the characters "
                  "0123456789:;<=>; this line has another at place 5"))
      << run.err;
  // The refusal names the file, in the test's random folder.
  EXPECT_FALSE(has(process::without(run.err, folder_.path().string()), "4111")) << run.err;
  // With --trace a write to the channel would show on standard error, so the missing text shows
  // that the run stopped before one.
  EXPECT_FALSE(has(run.err, "write(")) << "a channel call was made: " << run.err;
  EXPECT_FALSE(fs::exists(journal_));
}

// The first run leaves a finished journal, then a single digit of the second card changes. Line
// count and file size stay the same, so only a check of the content can tell the two files apart.
TEST_F(Encode, JournalOfAnotherFileRefused) {
  cards("1|2\n3|4\n");
  ASSERT_EQ(host(encode({})).status, 0);
  const std::string before = process::slurp(journal_.string());
  cards("1|2\n3|5\n");
  const Finished run = host(encode({}));
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(has(run.err, "belongs to another card file")) << run.err;
  EXPECT_EQ(process::slurp(journal_.string()), before);
}

// The journal's folder is a link swapped, as fast as it goes, between the capture's folder and
// another, so that it changes between the run's first check and the journal's open: a run may
// end either way, but never with one file for both.
TEST_F(Encode, LinkSwappedBetweenCheckAndOpenNeverJoinsTheFiles) {
  cards("1|2\n3|4\n");
  const fs::path capture = folder_ / "a";
  const fs::path other = folder_ / "c";
  fs::create_directory(capture);
  fs::create_directory(other);
  const fs::path link = folder_ / "d";
  const fs::path next = folder_ / "d.next";
  std::atomic<bool> swapping = true;
  std::thread swapper([&] {
    std::error_code ignored;
    for (bool toCapture = true; swapping; toCapture = !toCapture) {
      fs::create_directory_symlink(toCapture ? "a" : "c", next, ignored);
      fs::rename(next, link, ignored);  // in place of the link, never without one
    }
  });
  int joined = 0;
  int refused = 0;
  for (int run = 0; run < 30; ++run) {
    fs::remove(capture / "run.jsonl");
    fs::remove(other / "run.jsonl");
    const Finished end = host(encode({"--capture", (capture / "run.jsonl").string(), "--journal",
                                      (link / "run.jsonl").string()}));
    joined += end.status == 0 && !fs::exists(other / "run.jsonl") ? 1 : 0;
    refused += end.status == 2 ? 1 : 0;
  }
  swapping = false;
  swapper.join();
  EXPECT_EQ(joined, 0) << "runs that wrote the journal into the capture (" << refused
                       << " of 30 refused)";
}

TEST_F(Encode, JournalIsAPrivateFile) {
  cards("1|2\n");
  // The link's target does not exist. Opening the journal through the link would create it, which
  // the check for "elsewhere" below would show.
  fs::create_symlink(folder_ / "elsewhere", journal_);
  const Finished run = host(encode({}));
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(has(run.err, "symbolic link")) << run.err;
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
  const Finished own = host(encode({"--journal", (folder_ / "own.journal").string()}));
  EXPECT_EQ(own.status, 0) << own.err;
  // The mask drops special bits and leaves the nine permission bits, which must be exactly 0600.
  EXPECT_EQ(fs::status(folder_ / "own.journal").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Encode, ProgressLinesOffATerminal) {
  cards("1|2\n# skipped\n3|4\n5|6\n");
  const Finished run = host(encode({}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      process::firstMissingInOrder(
          run.err, {"card 1 of 3 (line 1): Card good; 1 done, 0 failed",
                    "card 2 of 3 (line 3): Card good; 2 done, 0 failed",
                    "card 3 of 3 (line 4): Card good; 3 done, 0 failed",
                    "encode " + cards_.string() + ": 3 verified, 0 written, 0 failed, 0 skipped"}),
      "")
      << run.err;
  EXPECT_FALSE(has(run.err, "\r")) << run.err;
  EXPECT_FALSE(has(run.err, "swipe")) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(Encode, SomeCardsFailed) {
  cards("1|2\n3|4\n");
  const Finished run = host(encode({"--fail-writes", "--no-verify"}));
  EXPECT_EQ(run.status, 9) << run.err;
  EXPECT_TRUE(has(run.err, "card 1 of 2 (line 1): Not good: errWriteFailed (-6)")) << run.err;
  EXPECT_TRUE(has(run.err, "0 verified, 0 written, 2 failed, 0 skipped")) << run.err;
  const std::vector<json> journal = events(journal_);
  ASSERT_EQ(journal.size(), 4U);
  EXPECT_EQ(journal[1].value("outcome", ""), "failed");
  EXPECT_TRUE(has(journal[1].value("reason", ""), "errWriteFailed")) << journal[1].dump();
  // Without the fault the same command finishes the batch.
  const Finished again = host({"--emulate", "--no-verify", "encode", cards_.string()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(has(again.err, "0 verified, 2 written, 0 failed, 0 skipped")) << again.err;
}

TEST_F(Encode, StopsWhenThePortWillNotOpen) {
  cards("1|2\n3|4\n");
  const Finished run = host({"--port", "/nonexistent/ttyS9", "encode", cards_.string()});
  EXPECT_EQ(run.status, 9) << run.err;
  EXPECT_TRUE(has(run.err, "the device is not available: the batch stops here")) << run.err;
  // Only one failure for two cards: when the port will not open, the second card is not begun,
  // unlike after a failed write. The journal's two events are the first card's start and its
  // failure.
  EXPECT_TRUE(has(run.err, "0 verified, 0 written, 1 failed, 0 skipped")) << run.err;
  EXPECT_EQ(events(journal_).size(), 2U);
}

// The signal comes while the encoder waits for the first card's swipe: it ends that wait,
// well before the swipe would have come, however slowly the machine started the program.
TEST_F(Encode, SignalFinishesTheCardInHand) {
  constexpr auto swipe = 30s;
  cards("1|2\n3|4\n");
  Running run(encode({"--swipe-delay", std::to_string(swipe.count())}));
  const auto until = hostrun::Clock::now() + swipe;
  // The first event shows that the card has been started, so the signal cannot come too early. The
  // deadline only guards against a program that never gets that far.
  while (events(journal_).empty() && hostrun::Clock::now() < until) {
    std::this_thread::sleep_for(2ms);
  }
  const auto signalled = hostrun::Clock::now();
  run.signal(SIGTERM);
  const Finished end = run.finish();
  // 143 is 128 + 15, the usual status for an end by SIGTERM.
  EXPECT_EQ(end.status, 143) << end.err;
  // Measured from the signal and not from the program's start, so a slow start cannot make the
  // check fail.
  EXPECT_LT(hostrun::Clock::now() - signalled, swipe);
  EXPECT_TRUE(has(end.err,
                  "0 verified, 0 written, 0 failed, 1 interrupted, 0 skipped (done before); "
                  "interrupted by SIGTERM"))
      << end.err;
  const std::vector<json> journal = events(journal_);
  // A start and an outcome for the first card alone; the second was never begun. The journal calls
  // the interrupted card "failed" and gives the signal as its reason, while the summary counts it
  // as interrupted and not as failed.
  ASSERT_EQ(journal.size(), 2U) << process::slurp(journal_.string());
  EXPECT_EQ(journal[1].value("outcome", ""), "failed");
  EXPECT_EQ(journal[1].value("reason", ""), "interrupted by SIGTERM");
}

// On a terminal: the prompt for each swipe and one status line drawn in place.
TEST_F(Encode, PromptsAndStatusLineOnATerminal) {
  cards("1|2\n3|4\n");
  const auto [status, screen] = onTerminal(encode({"--swipe-delay", "0.05"}));
  EXPECT_EQ(status, 0) << screen;
  // Matched as a whole, time included: nothing is done yet and the batch has only just begun. The
  // leading carriage return is what draws the line over the one before.
  const std::string firstPrompt =
      "\rcard 1 of 2: swipe a card to write (Ctrl-C stops)  [0 done, 0 failed, 0:00 "
      "elapsed]";
  // An estimate of the time left is looked for only in the second card's prompt, once one card has
  // been done.
  EXPECT_EQ(process::firstMissingInOrder(
                screen,
                {firstPrompt, "\rcard 1 of 2: swipe the card again to read it back",
                 "\rcard 2 of 2: swipe a card to write (Ctrl-C stops)  [1 done", "about 0:00 left]",
                 "\rmsf-host: encode ", "2 verified, 0 written, 0 failed, 0 skipped"}),
            "")
      << screen;
}

// ---- Output and journal that cannot be written ----------------------------------------------

// msf-host run with every file it writes held to `bytes` (RLIMIT_FSIZE, its signal ignored),
// as a disk that fills there: standard output to the file `out`, standard error through a
// pipe, which the limit does not reach.
process::Finished limited(std::vector<std::string> args, std::size_t bytes, const fs::path& out) {
  std::vector<std::string> argv = {
      "/bin/bash",
      "-c",
      R"(trap '' XFSZ; prlimit --fsize="$1" -- "${@:3}" 2>&1 >"$2" | cat >&2; exit "${PIPESTATUS[0]}")",
      "bash",
      std::to_string(bytes),
      out.string()};
  const std::vector<std::string> runner = process::runner(MSF_HOST_PATH);
  argv.insert(argv.end(), runner.begin(), runner.end());
  argv.emplace_back(MSF_HOST_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  return process::run(argv);
}

// The journal fills while card 1's outcome is written: the card was verified, but a resume
// cannot know it. It is told as not recorded, the run stops with exit 1, and the resume
// encodes it again.
TEST_F(Encode, JournalFullAfterAVerifiedCard) {
  const std::string text = "1111|1\n2222|2\n";
  cards(text);
  const std::string header =
      json{{"journal", 1}, {"size", text.size()}, {"hash", encoding::hashOf(text)}, {"track", 23}}
          .dump() +
      "\n";
  process::spit(journal_.string(), header);
  const std::string started =
      R"({"card":1,"line":1,"outcome":"started","time":"2026-12-24T08:15:02.123Z"})"
      "\n";
  const process::Finished full =
      limited(encode({}), header.size() + started.size(), folder_ / "out.txt");
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_EQ(process::firstMissingInOrder(
                full.err, {"card 1 (line 1) is verified but not recorded: the journal did not "
                           "take it, so a resume encodes it again",
                           "cannot be written: File too large",
                           "1 verified, 0 written, 0 failed, 0 skipped (done before); not recorded "
                           "in the journal: line 1 (a resume encodes them again)"}),
            "")
      << full.err;
  const Finished resume = host(encode({}));
  EXPECT_EQ(resume.status, 0) << resume.err;
  EXPECT_TRUE(has(resume.err, "card 1 (line 1) was interrupted in an earlier run")) << resume.err;
  EXPECT_TRUE(has(resume.err, "2 verified, 0 written, 0 failed, 0 skipped")) << resume.err;
}

// A --json run whose summary cannot be written exits 1, as one whose card object cannot.
TEST_F(Encode, SummaryThatCannotBeWrittenFailsTheRun) {
  cards("1|2\n3|4\n5|6\n");
  ASSERT_EQ(host(encode({})).status, 0);
  const Finished whole = host(encode({"--json"}));  // every card skipped: nothing written
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::size_t summary = whole.out.rfind("{\"command\"");
  ASSERT_NE(summary, std::string::npos) << whole.out;
  const process::Finished cut = limited(encode({"--json"}), summary, folder_ / "out.jsonl");
  EXPECT_EQ(cut.status, 1) << cut.err;
  EXPECT_TRUE(has(cut.err, "cannot write the output: File too large")) << cut.err;
  EXPECT_EQ(process::slurp((folder_ / "out.jsonl").string()), whole.out.substr(0, summary));
}

// With nobody to read the objects, the run stops after the card in hand, its journal true.
TEST_F(Encode, OutputGoneStopsAfterTheCardInHand) {
  cards("1|2\n3|4\n5|6\n");
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  std::vector<std::string> argv = {MSF_HOST_PATH};
  const std::vector<std::string> args = encode({"--json"});
  argv.insert(argv.end(), args.begin(), args.end());
  for (const int out : {full, -1}) {  // a full disk; standard output closed
    fs::remove(journal_);
    const process::Finished run = process::runWithOutput(argv, out);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(has(run.err,
                    "1 verified, 0 written, 0 failed, 0 skipped (done before); stopped "
                    "after the card in hand, as the output cannot be written"))
        << run.err;
    const std::vector<json> journal = events(journal_);
    ASSERT_EQ(journal.size(), 2U) << process::slurp(journal_.string());
    EXPECT_EQ(journal[1].value("outcome", ""), "verified");
  }
  close(full);
}

// ---- JSON -----------------------------------------------------------------------------------

// The examples of docs/encoding.md's JSON section, by what they show: the command, and for
// encode the outcome or "summary".
std::map<std::string, std::set<std::string>> documentedShapes() {
  const std::string doc =
      process::slurp((fs::path(MSF_HOST_DOC).parent_path() / "encoding.md").string());
  std::map<std::string, std::set<std::string>> shapes;
  const std::string fence = "```json\n";
  // The search goes on from the closing fence of the block just read. That fence has no "json"
  // after it, so it is not taken for a new opening.
  for (std::size_t at = doc.find(fence); at != std::string::npos; at = doc.find(fence, at)) {
    at += fence.size();
    const std::size_t end = doc.find("```", at);
    for (const json& example : jsonLines(doc.substr(at, end - at))) {
      std::set<std::string> keys;
      for (const auto& item : example.items()) {
        keys.insert(item.key());
      }
      // Makes keys such as "encode/verified" or "encode/summary"; an object with neither outcome
      // nor summary gets the command and a bare slash. Two examples of one kind share a key, and
      // the later one's fields stand. expectDocumented must build its keys in the same way.
      shapes[example.value("command", "") + "/" +
             (example.contains("summary") ? "summary" : example.value("outcome", ""))] = keys;
    }
    at = end;
  }
  return shapes;
}

// A fatal check here ends only this helper, and the calling test goes on with its next line. An
// empty list passes, so callers that need objects check the count themselves.
void expectDocumented(const std::vector<json>& objects,
                      const std::map<std::string, std::set<std::string>>& shapes) {
  for (const json& object : objects) {
    // Also catches a line that was not valid JSON, which jsonLines hands on as a discarded value.
    ASSERT_TRUE(object.is_object()) << "not a JSON object: " << object.dump();
    const std::string kind = object.value("command", "") + "/" +
                             (object.contains("summary") ? "summary" : object.value("outcome", ""));
    // Comes before the lookup with at, which would throw for an unknown kind.
    ASSERT_TRUE(shapes.contains(kind)) << kind << " has no documented shape";
    std::set<std::string> keys;
    for (const auto& item : object.items()) {
      keys.insert(item.key());
    }
    // The sets must be equal, so a field missing from the output and one missing from the
    // documentation both fail. Values are not compared.
    EXPECT_EQ(keys, shapes.at(kind)) << object.dump();
  }
}

TEST_F(Encode, JsonObjectsHaveTheDocumentedShapes) {
  const auto shapes = documentedShapes();
  ASSERT_EQ(shapes.size(), 8U);
  const Finished commands = host({"--emulate", "--json", "--verify", "--card", "1|2", "name",
                                  "read", "23", "write", "23", "12|5678"});
  ASSERT_EQ(commands.status, 0) << commands.err;
  const std::vector<json> objects = jsonLines(commands.out);
  ASSERT_EQ(objects.size(), 3U) << commands.out;
  expectDocumented(objects, shapes);
  EXPECT_EQ(objects[1]["data"], "1|2");
  EXPECT_EQ(objects[2]["verify"], "verified");

  const Finished redacted = host(
      {"--emulate", "--json", "--redact", "--card", "41|52", "read", "23", "write", "2", "77"});
  EXPECT_EQ(jsonLines(redacted.out).at(0)["data"], "00|00") << redacted.out;
  EXPECT_EQ(jsonLines(redacted.out).at(1)["data"], "00") << redacted.out;

  cards("1|2\n3|4\n");
  const Finished first = host(encode({"--json"}));
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<json> cardsOut = jsonLines(first.out);
  ASSERT_EQ(cardsOut.size(), 3U) << first.out;
  expectDocumented(cardsOut, shapes);
  EXPECT_EQ(cardsOut[2]["summary"]["verified"], 2);
  const Finished second = host(encode({"--json"}));
  expectDocumented(jsonLines(second.out), shapes);
  EXPECT_EQ(jsonLines(second.out).at(0)["outcome"], "skipped");

  const Finished ports = host({"--json", "ports"});
  ASSERT_EQ(ports.status, 0) << ports.err;
  expectDocumented(jsonLines(ports.out), shapes);

  // A journal refused: one object, with the message and the status.
  process::spit(journal_.string(), "my notes\n");
  const Finished refused = host(encode({"--json"}));
  ASSERT_EQ(refused.status, 2) << refused.err;
  expectDocumented(jsonLines(refused.out), shapes);
  EXPECT_TRUE(has(jsonLines(refused.out).at(0).value("message", ""), "is not a journal"))
      << refused.out;
  // So is a card file refused, and a file of the run that is another.
  cards("1|2\n12x|4\n");
  const Finished badLine = host(encode({"--json"}));
  ASSERT_EQ(badLine.status, 2) << badLine.err;
  expectDocumented(jsonLines(badLine.out), shapes);
  EXPECT_TRUE(has(jsonLines(badLine.out).at(0).value("message", ""), "line 2: track 2 holds only"))
      << badLine.out;
  EXPECT_FALSE(has(process::without(badLine.out, folder_.path().string()), "12x"))
      << "card data in the object: " << badLine.out;
  cards("1|2\n");
  const Finished clash = host(encode({"--json", "--capture", journal_.string()}));
  ASSERT_EQ(clash.status, 2) << clash.err;
  expectDocumented(jsonLines(clash.out), shapes);
  EXPECT_TRUE(has(jsonLines(clash.out).at(0).value("message", ""), "name the same file"))
      << clash.out;
}

}  // namespace
