// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "encoding/journal.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace host {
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

std::string readAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char block[4096];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    text.append(block, got);
  }
  return text;
}

// One encoder at a time: a second one on the same journal would write the same cards. (On
// Windows the file's sharing mode already keeps a second writer out.)
bool lockedForUs([[maybe_unused]] std::FILE* file) {
#if defined(_WIN32)
  return true;
#else
  return flock(fileno(file), LOCK_EX | LOCK_NB) == 0;
#endif
}

json headerOf(const CardFile& cards) {
  return json{{"journal", journalVersion},
              {"size", cards.size},
              {"hash", cards.hash},
              {"track", cards.track}};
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
                                       const std::vector<FileInUse>& inUse, std::string& error) {
  std::FILE* file = createPrivateFile(path, inUse, error, nullptr, PrivateOpening::keep);
  if (file == nullptr) {
    error = "the journal " + path + " cannot be used: " + error;
    return nullptr;
  }
  std::unique_ptr<Journal> journal(new Journal(file, path));
  if (!lockedForUs(file)) {
    error = "the journal " + path + " is in use by another msf-host encode";
    return nullptr;
  }
  error = journal->load(cards);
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

std::string Journal::load(const CardFile& cards) {
  const std::string text = readAll(file_);
  if (text.empty()) {
    return writeHeader(cards);
  }
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      // Cut short by a crash while it was written: the event never happened.
      if (!cutTo(file_, start)) {
        return std::string("cannot be mended: ") + std::strerror(errno);
      }
      return start == 0 ? writeHeader(cards) : "";
    }
    const json line = json::parse(text.substr(start, end - start), nullptr, false);
    start = end + 1;
    ++number;
    if (number == 1) {
      if (!line.is_object() || !line.contains("journal")) {
        return "is not a journal of msf-host encode (its first line is no journal header)";
      }
      if (line != headerOf(cards)) {
        return "belongs to another card file or track (its size, hash or track differ from " +
               cards.path + "'s); give another --journal, or remove it to start again";
      }
      continue;
    }
    const auto outcome = line.is_object() && line.value("outcome", json()).is_string()
                             ? outcomeOf(line["outcome"].get<std::string>())
                             : std::nullopt;
    if (!outcome || !line.value("line", json()).is_number_unsigned()) {
      return "line " + std::to_string(number) + " is not a journal event";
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

}  // namespace host
