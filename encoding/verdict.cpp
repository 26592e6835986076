// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "encoding/verdict.h"

#include "encoding/track_text.h"

namespace encoding {
namespace {

constexpr char unreadMark = '\0';

// "errWriteFailed (-6): the device could not write the card" without its code: the verdict
// speaks first, the code goes on the details.
std::string meaningOf(const std::string& codeWords) {
  const std::size_t end = codeWords.find("): ");
  return end == std::string::npos ? codeWords : codeWords.substr(end + 3);
}

}  // namespace

bool trackThreeUnread(std::int16_t track, std::string_view data) {
  return track == trackBoth && !data.empty() && data.back() == unreadMark;
}

std::string readableData(std::int16_t track, std::string_view data) {
  if (!trackThreeUnread(track, data)) {
    return std::string(data);
  }
  const std::size_t bar = data.find(trackSeparator);
  return std::string(data.substr(0, bar == std::string_view::npos ? data.size() - 1 : bar + 1));
}

std::string writeVerdict(const WriteResult& result, const std::string& codeWords) {
  if (result.code < 0) {
    return "Not good: " + meaningOf(codeWords);
  }
  if (result.verdict == Verdict::verified) {
    return "Card good";
  }
  if (!result.readBack) {
    return "Written, not checked";
  }
  return "Not good: " + (result.why.empty() ? std::string("not read back") : result.why);
}

std::string readVerdict(std::int16_t track, std::int16_t code, std::string_view data,
                        const std::string& codeWords) {
  if (code < 0) {
    return "Nothing read: " + meaningOf(codeWords);
  }
  return trackThreeUnread(track, data) ? "Track 3 could not be read" : "Card read";
}

}  // namespace encoding
