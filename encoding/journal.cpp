// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "encoding/journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace encoding {
namespace {

using nlohmann::json;

constexpr CardOutcome outcomes[] = {CardOutcome::started, CardOutcome::verified,
                                    CardOutcome::written, CardOutcome::failed};

std::optional<CardOutcome> outcomeOf(const std::string& name) {
  for (const CardOutcome outcome : outcomes) {
    if (name == outcomeName(outcome)) {
      return outcome;
    }
  }
  return std::nullopt;
}

// Now in UTC, to the millisecond: "2026-12-24T08:15:02.123Z".
std::string now() {
  const auto time = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[32] = {};
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

bool onDisk(std::FILE* file) {
  if (std::fflush(file) != 0) {
    return false;
  }
#if defined(_WIN32)
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

// Drops what follows the first size bytes.
bool cutTo(std::FILE* file, std::size_t size) {
  if (std::fflush(file) != 0) {
    return false;
  }
#if defined(_WIN32)
  return _chsize_s(_fileno(file), static_cast<long long>(size)) == 0;
#else
  return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
}

// The whole file from its start; false when it cannot be read, so that a journal that failed
// to read is never taken for an empty one and written over.
bool readAll(std::FILE* file, std::string& text) {
  text.clear();
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    return false;
  }
  char block[4096];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    text.append(block, got);
  }
  return std::ferror(file) == 0;
}

// One encoder at a time: a second one on the same journal would write the same cards. Both
// builds lock one byte far beyond any journal's end: on Windows (whose sharing mode already
// keeps a second Windows writer out) with LockFileEx, which Wine passes on to Linux as a
// record lock, and on Linux with that record lock beside flock, so that a Linux and a Wine
// encoder on one folder keep each other out too.
constexpr long long lockByte = 1LL << 40;

bool lockedForUs(std::FILE* file) {
#if defined(_WIN32)
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(lockByte & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(lockByte >> 32);
  auto* handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
#else
  struct flock record {};
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  record.l_start = static_cast<off_t>(lockByte);
  record.l_len = 1;
  return flock(fileno(file), LOCK_EX | LOCK_NB) == 0 && fcntl(fileno(file), F_SETLK, &record) == 0;
#endif
}

json headerOf(const CardFile& cards) {
  return json{{"journal", journalVersion},
              {"size", cards.size},
              {"hash", cards.hash},
              {"track", cards.track}};
}

// Whether a header names the card file and track of `wanted`: its known keys compared, any
// key a later version adds ignored.
bool sameCardFile(const json& header, const json& wanted) {
  const auto items = wanted.items();
  return std::all_of(items.begin(), items.end(), [&header](const auto& item) {
    return header.contains(item.key()) && header[item.key()] == item.value();
  });
}

// Whether card number `card` (from 1) of the file is on line `line` of it.
bool onItsLine(const CardFile& cards, std::size_t card, std::size_t line) {
  return card >= 1 && card <= cards.cards.size() && cards.cards[card - 1].line == line;
}

}  // namespace

const char* outcomeName(CardOutcome outcome) {
  switch (outcome) {
    case CardOutcome::started:
      return "started";
    case CardOutcome::verified:
      return "verified";
    case CardOutcome::written:
      return "written";
    case CardOutcome::failed:
      break;
  }
  return "failed";
}

std::unique_ptr<Journal> Journal::open(const std::string& path, const CardFile& cards,
                                       const std::vector<files::FileInUse>& inUse,
                                       std::string& error) {
  std::FILE* file =
      files::createPrivateFile(path, inUse, error, nullptr, files::PrivateOpening::keep);
  if (file == nullptr && error == files::openElsewhere) {
    error = "the journal " + path + " is in use by another msf-host encode (or another program)";
    return nullptr;
  }
  if (file == nullptr) {
    error = "the journal " + path + " cannot be used: " + error;
    return nullptr;
  }
  std::unique_ptr<Journal> journal(new Journal(file, path));
  if (!lockedForUs(file)) {
    error = "the journal " + path + " is in use by another msf-host encode";
    return nullptr;
  }
  bool fresh = false;
  std::optional<std::size_t> cut;
  error = journal->load(cards, fresh, cut);
  if (error.empty()) {
    // Only now, known to be this file's journal, is it changed: its mode, then its header or
    // the end a crash cut short.
    if (const std::string refusal = files::makePrivate(file); !refusal.empty()) {
      error = "cannot be used: " + refusal;
    } else if (fresh) {
      error = journal->writeHeader(cards);
    } else if (cut && !cutTo(file, *cut)) {
      error = std::string("cannot be mended: ") + std::strerror(errno);
    }
  }
  if (!error.empty()) {
    error = "the journal " + path + " " + error;
    return nullptr;
  }
  return journal;
}

Journal::~Journal() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

std::string Journal::load(const CardFile& cards, bool& fresh, std::optional<std::size_t>& cut) {
  std::string text;
  if (!readAll(file_, text)) {
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  fresh = text.empty();
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos && start == 0) {
      // A person's notes or another program's file: only a journal's own header starts one.
      return "is neither empty nor a journal of msf-host encode (its first line is no complete "
             "journal header); give another --journal, or remove it";
    }
    if (end == std::string::npos) {
      cut = start;  // cut short by a crash while it was written: the event never happened
      return "";
    }
    const json line = json::parse(text.substr(start, end - start), nullptr, false);
    start = end + 1;
    ++number;
    if (number == 1) {
      if (!line.is_object() || !line.contains("journal")) {
        return "is not a journal of msf-host encode (its first line is no journal header)";
      }
      if (!sameCardFile(line, headerOf(cards))) {
        return "belongs to another card file or track (its size, hash or track differ from " +
               cards.path + "'s); give another --journal, or remove it to start again";
      }
      continue;
    }
    const auto outcome = line.is_object() && line.value("outcome", json()).is_string()
                             ? outcomeOf(line["outcome"].get<std::string>())
                             : std::nullopt;
    if (!outcome || !line.value("line", json()).is_number_unsigned() ||
        !line.value("card", json()).is_number_unsigned()) {
      return "line " + std::to_string(number) + " is not a journal event";
    }
    if (!onItsLine(cards, line["card"].get<std::size_t>(), line["line"].get<std::size_t>())) {
      return "line " + std::to_string(number) + " does not match " + cards.path +
             " (its card and line are not a card of that file and its line); give another "
             "--journal, or remove it to start again";
    }
    earlier_[line["line"].get<std::size_t>()] = *outcome;
  }
  return "";
}

std::string Journal::writeHeader(const CardFile& cards) {
  const std::string error = writeLine(headerOf(cards).dump());
  return error.empty() ? "" : "cannot be written: " + error;
}

std::string Journal::record(std::size_t line, std::size_t card, CardOutcome outcome,
                            const std::string& reason) {
  json event{{"line", line}, {"card", card}, {"outcome", outcomeName(outcome)}};
  if (!reason.empty()) {
    event["reason"] = reason;
  }
  event["time"] = now();
  return writeLine(event.dump());
}

std::string Journal::writeLine(const std::string& line) {
  errno = 0;
  if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF || !onDisk(file_)) {
    return errno != 0 ? std::strerror(errno) : "write error";
  }
  return "";
}

}  // namespace encoding
