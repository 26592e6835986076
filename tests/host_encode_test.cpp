// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host's trusted writes end to end, through the emulated device: --verify and --retries
// against weak writes, encode's journal across a kill and a resume, its refusals, its
// progress off and on a terminal, and the --json objects against their documented shapes.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

std::vector<json> jsonLines(const std::string& text) {
  std::vector<json> objects;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    objects.push_back(json::parse(text.substr(start, end - start), nullptr, false));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return objects;
}

// The journal's events, its header left out.
std::vector<json> events(const fs::path& journal) {
  std::vector<json> lines = jsonLines(process::slurp(journal.string()));
  if (!lines.empty()) {
    lines.erase(lines.begin());
  }
  return lines;
}

// How many times each line of the card file ended with this outcome.
std::map<std::size_t, int> countOf(const std::vector<json>& journal, const std::string& outcome) {
  std::map<std::size_t, int> counts;
  for (const json& event : journal) {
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
    text += std::to_string(4000 + card) + "=2512|" + std::to_string(card) + "\n";
  }
  return text;
}

// msf-host run on a terminal of its own, as a person runs it: its exit status (-1 when a
// signal ended it) and all it showed there.
std::pair<int, std::string> onTerminal(const std::vector<std::string>& args) {
  std::vector<std::string> argv = process::runner(MSF_HOST_PATH);
  argv.emplace_back(MSF_HOST_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (std::string& word : argv) {
    pointers.push_back(word.data());
  }
  pointers.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    return {-1, "no pseudo-terminal"};
  }
  if (pid == 0) {
    execvp(pointers[0], pointers.data());  // a runner is looked up in PATH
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
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, screen};
}

// ---- Verify ---------------------------------------------------------------------------------

struct VerifyCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string errHas;
};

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

TEST_P(Verify, WritesAreReadBack) {
  const VerifyCase& c = GetParam();
  const Finished run = host(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_TRUE(has(run.err, c.errHas)) << run.err;
}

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
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    cards_ = folder_ / "cards.txt";
    journal_ = folder_ / "cards.txt.journal";
  }
  void cards(const std::string& text) const { process::spit(cards_.string(), text); }
  [[nodiscard]] std::vector<std::string> encode(std::vector<std::string> options) const {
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
  const std::vector<std::string> args =
      encode({"--weak-writes", "0.3", "--seed", "5", "--retries", "5", "--swipe-delay", "0.02"});
  std::size_t cutShort = 0;
  {
    const Running first(args);
    const auto until = hostrun::Clock::now() + 20s;
    std::vector<json> journal;
    while (hostrun::Clock::now() < until) {
      journal = events(journal_);
      if (journal.size() >= 8 && journal.back().value("outcome", "") == "started") {
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    first.signal(SIGKILL);
  }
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
    EXPECT_EQ(times, 1) << "line " << line;
  }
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
};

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
};
// clang-format on

class EncodeCases : public ::testing::TestWithParam<EncodeCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    process::spit((folder_.path() / "cards.txt").string(), "1234|5678\n");
    ASSERT_EQ(mkfifo((folder_.path() / "fifo").c_str(), 0600), 0);
  }
  [[nodiscard]] std::string path(const std::string& word) const {
    return word.starts_with('@') ? (folder_.path() / word.substr(1)).string() : word;
  }
  testfiles::TempFolder folder_;
};

TEST_P(EncodeCases, ExitStatusMessageAndJournal) {
  const EncodeCase& c = GetParam();
  const fs::path journal = folder_.path() / "cards.txt.journal";
  if (c.journalBefore != "-") {
    process::spit(journal.string(), c.journalBefore);
  }
  std::vector<std::string> args = {"--emulate"};
  for (const std::string& word : c.options) {
    args.push_back(path(word));
  }
  args.insert(args.end(), {"encode", path(c.cards)});
  const Finished run = host(args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_TRUE(has(run.err, c.errHas)) << run.err;
  EXPECT_EQ(process::slurp((folder_.path() / "cards.txt").string()), "1234|5678\n");
  const std::string after = fs::exists(journal) ? process::slurp(journal.string()) : "";
  if (c.status == 2 && c.journalBefore == "-") {
    EXPECT_FALSE(fs::exists(journal)) << "a journal was made by a refused run";
  }
  if (c.status == 2 && c.journalBefore != "-") {
    EXPECT_EQ(after, c.journalBefore) << "a refused journal was changed";
  }
  if (!c.journalLacks.empty()) {
    EXPECT_FALSE(has(after, c.journalLacks)) << after;
  }
}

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
  EXPECT_FALSE(has(run.err, "write(")) << "a channel call was made: " << run.err;
  EXPECT_FALSE(fs::exists(journal_));
}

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

TEST_F(Encode, JournalIsAPrivateFile) {
  cards("1|2\n");
  fs::create_symlink(folder_ / "elsewhere", journal_);
  const Finished run = host(encode({}));
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(has(run.err, "symbolic link")) << run.err;
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
  const Finished own = host(encode({"--journal", (folder_ / "own.journal").string()}));
  EXPECT_EQ(own.status, 0) << own.err;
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
  while (events(journal_).empty() && hostrun::Clock::now() < until) {
    std::this_thread::sleep_for(2ms);
  }
  const auto signalled = hostrun::Clock::now();
  run.signal(SIGTERM);
  const Finished end = run.finish();
  EXPECT_EQ(end.status, 143) << end.err;
  EXPECT_LT(hostrun::Clock::now() - signalled, swipe);
  EXPECT_TRUE(has(end.err,
                  "0 verified, 0 written, 0 failed, 1 interrupted, 0 skipped (done before); "
                  "interrupted by SIGTERM"))
      << end.err;
  const std::vector<json> journal = events(journal_);
  ASSERT_EQ(journal.size(), 2U) << process::slurp(journal_.string());
  EXPECT_EQ(journal[1].value("outcome", ""), "failed");
  EXPECT_EQ(journal[1].value("reason", ""), "interrupted by SIGTERM");
}

// On a terminal: the prompt for each swipe and one status line drawn in place.
TEST_F(Encode, PromptsAndStatusLineOnATerminal) {
  cards("1|2\n3|4\n");
  const auto [status, screen] = onTerminal(encode({"--swipe-delay", "0.05"}));
  EXPECT_EQ(status, 0) << screen;
  const std::string firstPrompt =
      "\rcard 1 of 2: swipe a card to write (Ctrl-C stops)  [0 done, 0 failed, 0:00 "
      "elapsed]";
  EXPECT_EQ(process::firstMissingInOrder(
                screen,
                {firstPrompt, "\rcard 1 of 2: swipe the card again to read it back",
                 "\rcard 2 of 2: swipe a card to write (Ctrl-C stops)  [1 done", "about 0:00 left]",
                 "\rmsf-host: encode ", "2 verified, 0 written, 0 failed, 0 skipped"}),
            "")
      << screen;
}

// ---- JSON -----------------------------------------------------------------------------------

// The examples of docs/encoding.md's JSON section, by what they show: the command, and for
// encode the outcome or "summary".
std::map<std::string, std::set<std::string>> documentedShapes() {
  const std::string doc =
      process::slurp((fs::path(MSF_HOST_DOC).parent_path() / "encoding.md").string());
  std::map<std::string, std::set<std::string>> shapes;
  const std::string fence = "```json\n";
  for (std::size_t at = doc.find(fence); at != std::string::npos; at = doc.find(fence, at)) {
    at += fence.size();
    const std::size_t end = doc.find("```", at);
    for (const json& example : jsonLines(doc.substr(at, end - at))) {
      std::set<std::string> keys;
      for (const auto& item : example.items()) {
        keys.insert(item.key());
      }
      shapes[example.value("command", "") + "/" +
             (example.contains("summary") ? "summary" : example.value("outcome", ""))] = keys;
    }
    at = end;
  }
  return shapes;
}

void expectDocumented(const std::vector<json>& objects,
                      const std::map<std::string, std::set<std::string>>& shapes) {
  for (const json& object : objects) {
    ASSERT_TRUE(object.is_object()) << "not a JSON object: " << object.dump();
    const std::string kind = object.value("command", "") + "/" +
                             (object.contains("summary") ? "summary" : object.value("outcome", ""));
    ASSERT_TRUE(shapes.contains(kind)) << kind << " has no documented shape";
    std::set<std::string> keys;
    for (const auto& item : object.items()) {
      keys.insert(item.key());
    }
    EXPECT_EQ(keys, shapes.at(kind)) << object.dump();
  }
}

TEST_F(Encode, JsonObjectsHaveTheDocumentedShapes) {
  const auto shapes = documentedShapes();
  ASSERT_EQ(shapes.size(), 7U);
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
}

}  // namespace
