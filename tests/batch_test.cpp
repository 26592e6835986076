// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The batch engine driven through its events, as a program other than msf-host drives it: a
// scripted device whose writes can be weak (the card holds something else) or cut short by
// an interruption, and a caller that writes each event down.
#include "encoding/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "tests/temp_folder.h"

namespace {

// What the device does with the next write.
enum class Write : std::uint8_t { good, weak, interrupted, interruptedAfter };

// A card on a device: a good write leaves the text on it, a weak one the text with its first
// character changed, and an interrupted one nothing, the caller interrupted meanwhile; one
// interrupted after it leaves the text, the interruption coming before the read-back.
struct ScriptedDevice {
  std::deque<Write> writes;
  std::string card;
  bool interrupted = false;
};

ScriptedDevice& deviceOf(DeviceRecord* record) {
  return *static_cast<ScriptedDevice*>(record->reserved0);
}

std::int16_t TQ_ABI writeCard(DeviceRecord* record, char* data, std::int16_t /*track*/) {
  ScriptedDevice& device = deviceOf(record);
  const Write next = device.writes.empty() ? Write::good : device.writes.front();
  if (!device.writes.empty()) {
    device.writes.pop_front();
  }
  if (next == Write::interrupted) {
    device.interrupted = true;
    return -2;  // errNoAnswer: the channel's wait failed
  }
  device.card = data;
  device.interrupted = next == Write::interruptedAfter;
  if (next == Write::weak) {
    device.card[0] = device.card[0] == '9' ? '8' : '9';
  }
  return 0;
}

std::int16_t TQ_ABI readCard(DeviceRecord* record, unsigned char* buffer, std::int16_t /*track*/) {
  const std::string& card = deviceOf(record).card;
  std::copy(card.begin(), card.end(), buffer);
  return static_cast<std::int16_t>(card.size());
}

const char* endName(encoding::BatchEnd end) {
  switch (end) {
    case encoding::BatchEnd::completed:
      return "completed";
    case encoding::BatchEnd::interrupted:
      return "interrupted";
    case encoding::BatchEnd::stopRequested:
      return "stop requested";
    case encoding::BatchEnd::unavailable:
      return "unavailable";
    case encoding::BatchEnd::journalFailed:
      return "journal failed";
    case encoding::BatchEnd::noJournal:
      break;
  }
  return "no journal";
}

// Each event as a line, to compare with what the run should tell.
class RecordedEvents final : public encoding::BatchEvents {
 public:
  explicit RecordedEvents(const ScriptedDevice& device, std::size_t stopAfter = 0)
      : device_(device), stopAfter_(stopAfter) {}

  std::vector<std::string> lines;

  void begun(std::size_t total, std::size_t alreadyDone) override {
    add("begun " + std::to_string(total) + " " + std::to_string(alreadyDone));
  }
  void earlierInterrupted(const encoding::CardPlace& place) override {
    add("earlier interrupted " + placeOf(place));
  }
  void skipped(const encoding::CardPlace& place) override { add("skipped " + placeOf(place)); }
  void started(const encoding::CardPlace& place) override {
    ++started_;
    add("started " + placeOf(place));
  }
  void swipe(const encoding::SwipeRequest& request) override {
    add("swipe: " + encoding::swipeWords(request));
  }
  void attempted(const encoding::WriteResult& attempt) override {
    add("attempt " + std::to_string(attempt.attempts) + ": " + std::to_string(attempt.code) + ", " +
        encoding::verdictName(attempt.verdict));
  }
  void finished(const encoding::CardFinished& card) override {
    add("finished " + placeOf(card.place) + " " + encoding::cardEndName(card.end) +
        (card.reason.empty() ? "" : ": " + card.reason));
  }
  void halted(encoding::BatchEnd /*why*/, const std::string& words) override {
    add("halted: " + words);
  }
  void ended(const encoding::BatchSummary& summary) override {
    const encoding::BatchCounts& c = summary.counts;
    add(std::string("ended ") + endName(summary.end) +
        (summary.interruption.empty() ? "" : " by " + summary.interruption) + ": " +
        std::to_string(c.verified) + " verified " + std::to_string(c.written) + " written " +
        std::to_string(c.failed) + " failed " + std::to_string(c.cutShort) + " cut short " +
        std::to_string(c.skipped) + " skipped" + linesOf(c.interrupted));
  }
  [[nodiscard]] std::string interruption() const override {
    return device_.interrupted ? "SIGINT" : "";
  }
  [[nodiscard]] std::string codeWords(std::int16_t code) const override {
    return "code " + std::to_string(code);
  }
  [[nodiscard]] bool stopRequested() const override {
    return stopAfter_ != 0 && started_ >= stopAfter_;
  }

 private:
  // " [3 5]": the lines left unfinished; "" for none.
  static std::string linesOf(const std::vector<std::size_t>& lines) {
    std::string text = lines.empty() ? "" : " [";
    for (const std::size_t line : lines) {
      if (text.size() > 2) {
        text += ' ';
      }
      text += std::to_string(line);
    }
    return lines.empty() ? text : text + "]";
  }
  static std::string placeOf(const encoding::CardPlace& place) {
    return std::to_string(place.card) + " (line " + std::to_string(place.line) + ")";
  }
  void add(std::string line) { lines.push_back(std::move(line)); }

  const ScriptedDevice& device_;
  std::size_t stopAfter_;
  std::size_t started_ = 0;
};

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = (folder_ / "cards.txt").string();
    std::ofstream(path, std::ios::binary) << "1111\n# a note\n2222\n3333\n";
    std::string error;
    ASSERT_TRUE(encoding::loadCardFile(path, 2, cards_, error)) << error;
    record_.reserved0 = &device_;
    record_.writeCard = &writeCard;
    record_.readCard = &readCard;
  }

  // One run of the cards, read back, with one retry.
  std::vector<std::string> run(std::size_t stopAfter = 0) {
    RecordedEvents events(device_, stopAfter);
    const encoding::BatchPlan plan{cards_, true, 1, encoding::defaultJournal(cards_.path), {}};
    summary_ = encoding::runBatch(record_, plan, events);
    return events.lines;
  }

  testfiles::TempFolder folder_;
  encoding::CardFile cards_;
  ScriptedDevice device_;
  DeviceRecord record_{};
  encoding::BatchSummary summary_;
};

// A weak write read back and retried, then an interruption during the next card's write: the
// run stops there, and the next run skips what is done and encodes the interrupted card again.
TEST_F(BatchTest, WeakWriteRetryAndInterruptThenResume) {
  device_.writes = {Write::weak, Write::good, Write::interrupted};
  const std::vector<std::string> first = {
      "begun 3 0",
      "started 1 (line 1)",
      "swipe: swipe a card to write",
      "swipe: swipe the card again to read it back",
      "attempt 1: 0, differs",
      "swipe: swipe the card again to write it (attempt 2 of 2)",
      "swipe: swipe the card again to read it back",
      "attempt 2: 0, verified",
      "finished 1 (line 1) verified",
      "started 2 (line 3)",
      "swipe: swipe a card to write",
      "attempt 1: -2, not checked",
      "finished 2 (line 3) interrupted: interrupted by SIGINT",
      "ended interrupted by SIGINT: 1 verified 0 written 0 failed 1 cut short 0 skipped [3]",
  };
  EXPECT_EQ(run(), first);
  EXPECT_EQ(summary_.end, encoding::BatchEnd::interrupted);

  device_.interrupted = false;
  const std::vector<std::string> resumed = {
      "begun 3 1",
      "skipped 1 (line 1)",
      "started 2 (line 3)",
      "swipe: swipe a card to write",
      "swipe: swipe the card again to read it back",
      "attempt 1: 0, verified",
      "finished 2 (line 3) verified",
      "started 3 (line 4)",
      "swipe: swipe a card to write",
      "swipe: swipe the card again to read it back",
      "attempt 1: 0, verified",
      "finished 3 (line 4) verified",
      "ended completed: 2 verified 0 written 0 failed 0 cut short 1 skipped",
  };
  EXPECT_EQ(run(), resumed);
  EXPECT_EQ(summary_.end, encoding::BatchEnd::completed);
}

// Weak on every attempt: the card fails with the read-back's difference, and the run goes on.
// A stop asked for after the second card leaves the third for a later run.
TEST_F(BatchTest, FailedCardAndStopAfterTheCardInHand) {
  device_.writes = {Write::weak, Write::weak};
  const std::string failed =
      "finished 1 (line 1) failed: verify failed: track 2 differs from what was written at "
      "place 1 (it reads back 4 characters, 4 were written)";
  const std::vector<std::string> expected = {
      "begun 3 0",
      "started 1 (line 1)",
      "swipe: swipe a card to write",
      "swipe: swipe the card again to read it back",
      "attempt 1: 0, differs",
      "swipe: swipe the card again to write it (attempt 2 of 2)",
      "swipe: swipe the card again to read it back",
      "attempt 2: 0, differs",
      failed,
      "started 2 (line 3)",
      "swipe: swipe a card to write",
      "swipe: swipe the card again to read it back",
      "attempt 1: 0, verified",
      "finished 2 (line 3) verified",
      "ended stop requested: 1 verified 0 written 1 failed 0 cut short 0 skipped",
  };
  EXPECT_EQ(run(2), expected);
  EXPECT_EQ(summary_.end, encoding::BatchEnd::stopRequested);
}

// An interruption after a good write, before its read-back: the card is not verified but cut
// short, and encoded again on the resume.
TEST_F(BatchTest, InterruptedBeforeTheReadBackIsNotVerified) {
  device_.writes = {Write::interruptedAfter};
  const std::vector<std::string> expected = {
      "begun 3 0",
      "started 1 (line 1)",
      "swipe: swipe a card to write",
      "attempt 1: 0, not checked",
      "finished 1 (line 1) interrupted: interrupted by SIGINT",
      "ended interrupted by SIGINT: 0 verified 0 written 0 failed 1 cut short 0 skipped [1]",
  };
  EXPECT_EQ(run(), expected);
  device_.interrupted = false;
  const std::vector<std::string> resumed = run();
  ASSERT_GE(resumed.size(), 2U);
  EXPECT_EQ(resumed[1], "started 1 (line 1)");
  EXPECT_EQ(summary_.counts.verified, 3U);
}

// A file the run holds open is known by its identity, not by the path that named it: a
// journal that is that file, whatever path names it now, is refused before a byte of it is
// written, and its mode is left as it was.
TEST_F(BatchTest, JournalThatIsAFileTheRunHoldsIsRefusedUnwritten) {
  const std::string path = encoding::defaultJournal(cards_.path);
  std::ofstream(path, std::ios::binary).close();
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const std::string key = files::fileKey(path);
  std::string error;
  for (const files::FileInUse& held :
       {files::FileInUse{"elsewhere/capture.jsonl", "the capture", key},
        files::FileInUse{"", "the standard output", key}}) {
    EXPECT_EQ(encoding::Journal::open(path, cards_, {held}, error), nullptr);
    EXPECT_NE(error.find("cannot be used: it is " + held.what), std::string::npos) << error;
  }
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, 0) << "the journal was written";
  EXPECT_EQ(after.st_mode & 07777, 0644U);
  // The card file is known by the identity it was read with.
  EXPECT_EQ(cards_.key, files::fileKey(cards_.path));
}

}  // namespace
