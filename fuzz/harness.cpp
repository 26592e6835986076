// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {
namespace {

// The last four bits of choice in decode() cover one value more than this list holds; 3 stands for
// the raw selector and must not be used as an index here.
constexpr std::int16_t choices[] = {2, 3, 23};
constexpr std::int32_t openResults[] = {0, -1, 5};
constexpr std::int32_t failures[] = {0, -1, 2};
constexpr std::size_t header = 7;

// The channel attached last; the fuzzers run one transaction at a time.
CheckedChannel* attached = nullptr;

}  // namespace

void broken(const char* rule) {
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}

bool validTrack(std::int16_t track) { return track == 2 || track == 3 || track == 23; }

Input decode(const std::uint8_t* data, std::size_t size, bool withText) {
  Input input;
  // Zero-filled so that an input shorter than the header still decodes, with absent bytes as 0: an
  // empty input gives track 2, open result 0 and a first read that fails with 0.
  std::uint8_t head[header] = {};
  for (std::size_t i = 0; i < header && i < size; ++i) {
    head[i] = data[i];
  }
  // Low byte first, and the cast keeps the sign: 0x17 0x00 gives 23, 0xFF 0xFF gives -1.
  const auto raw = static_cast<std::int16_t>(head[1] | (head[2] << 8));
  input.track = head[0] % 4 == 3 ? raw : choices[head[0] % 4];
  input.openResult = openResults[head[3] % 3];
  const auto failingRead = static_cast<std::size_t>(head[4] | (head[5] << 8));
  // SIZE_MAX stands for no failing read, for it is no index the read count comes to.
  input.failingRead = failingRead == 0xFFFF ? SIZE_MAX : failingRead;
  input.failure = failures[head[6] % 3];
  std::string rest = size > header ? std::string(data + header, data + size) : std::string();
  if (withText) {
    // Without a NUL the whole rest is the text and the replies are empty. That case is tested
    // before end + 1 is used, since npos + 1 wraps to 0 and would give the text again as replies.
    const std::size_t end = rest.find('\0');
    input.text = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
  }
  input.replies = std::move(rest);
  return input;
}

void CheckedChannel::attach(DeviceRecord& record) {
  attached = this;
  session::attach(*this, record);
}

// Compares the address alone and reads no member; each operation calls it before it uses its
// state.
CheckedChannel& CheckedChannel::checked() {
  require(this == attached, "the handle is passed unchanged");
  return *this;
}

void CheckedChannel::call(const std::string& entry) {
  require(opened_, "open comes first, and nothing follows a refused open");
  require(closes_ == 0, "nothing follows close");
  log_.push_back(entry);
}

std::int32_t CheckedChannel::open(std::int32_t mode) {
  CheckedChannel& self = checked();
  // A refused open is logged too, so a second try after it breaks this rule.
  require(self.log_.empty(), "open comes first and once");
  require(mode == 0, "open is called with 0");
  self.log_.emplace_back("open");
  // Results of 0 and 5 both count as opened. After -1 the flag stays false, and call() rejects
  // whatever follows.
  self.opened_ = self.input_.openResult >= 0;
  return self.input_.openResult;
}

std::int32_t CheckedChannel::close() {
  CheckedChannel& self = checked();
  self.call("close");
  ++self.closes_;
  return 0;
}

std::int32_t CheckedChannel::read(void* byte, std::int32_t count, std::int32_t timeout) {
  CheckedChannel& self = checked();
  self.call("read");
  require(count == 1, "every read asks for 1 byte");
  require(timeout == 10, "every read waits 10");
  // Failing and timed-out reads are counted too, so a failing read uses up the reply byte at its
  // index: with replies "ab" and failingRead 0, the first read fails and the second gives 'b'.
  const std::size_t index = self.reads_++;
  self.lastWasEndOfData_ = false;
  if (index == self.input_.failingRead) {
    return self.input_.failure;
  }
  if (index >= self.input_.replies.size()) {
    return 0;
  }
  const char next = self.input_.replies[index];
  *static_cast<char*>(byte) = next;
  self.lastWasEndOfData_ = next == '?';
  return 1;
}

std::int32_t CheckedChannel::write(const void* bytes, std::int32_t count) {
  CheckedChannel& self = checked();
  // Checked before the cast below, which would turn -1 into a huge length.
  require(count >= 0, "a write's count is not negative");
  const std::string sent(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
  self.call("write " + sent);
  return count;
}

std::int32_t CheckedChannel::purge() {
  CheckedChannel& self = checked();
  self.call("purge");
  require(self.reading_, "purge only in a read");
  require(++self.purges_ == 1, "purge at most once");
  require(self.lastWasEndOfData_, "purge right after the end-of-data byte");
  return 0;
}

// The ways out are tested from the earliest to the latest, and each returns, so a later check can
// rely on a valid selector, then on a call having been made, then on an open that succeeded.
void CheckedChannel::finish(std::int16_t result) const {
  if (!validTrack(input_.track)) {
    require(log_.empty(), "a refused selector makes no call");
    require(result == -1, "a refused selector is errUnavailable");
    return;
  }
  if (log_.empty()) {
    require(!reading_ && result == -5, "only a missing separator skips open");
    return;
  }
  if (!opened_) {
    require(log_.size() == 1, "a refused open is the only call");
    require(result == -1, "a refused open is errUnavailable");
    return;
  }
  // call() already rejects anything after a close, so what this adds is the transaction that never
  // closed.
  require(closes_ == 1 && log_.back() == "close", "exactly one close, last");
  require(result != -1 && result != -5, "an opened transaction is not refused");
  if (reading_) {
    // With -1 excluded above, a failed read can give only -2, -3 or -4 here.
    require(result <= 199 && result >= -4, "a read's result is a count or a read code");
    require(result < 0 || purges_ == 1, "a successful read purged once");
  } else {
    require(result == 0 || result == -2 || result == -6, "a write's result is a write code");
  }
}

}  // namespace fuzz
