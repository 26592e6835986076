// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "encoding/json_output.h"

#include <nlohmann/json.hpp>

#include "capture/redaction.h"
#include "cli/bytes_text.h"
#include "encoding/track_text.h"
#include "encoding/verdict.h"
#include "session/results.h"

namespace encoding::json {
namespace {

using nlohmann::json;

std::string shown(const std::string& data, bool redact) {
  return cli::printable(redact ? capture::masked(data) : data);
}

// One line of output; a message that is not UTF-8 (a path, say) is kept rather than refused.
std::string line(const json& object) {
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

void addResult(json& object, std::int16_t code) {
  object["code"] = code;
  object["result"] = session::codeName(code);
}

void addWrite(json& object, const WriteResult& result) {
  addResult(object, result.code);
  object["verify"] = verdictName(result.verdict);
  object["attempts"] = result.attempts;
  if (!result.why.empty()) {
    object["difference"] = result.why;
  }
}

}  // namespace

std::string nameObject(const std::string& kind) {
  return line(json{{"command", "name"}, {"name", kind}});
}

std::string readObject(std::int16_t track, std::int16_t code, const std::string& data,
                       const std::string& message, bool redact) {
  json object{{"command", "read"}, {"track", track}};
  addResult(object, code);
  object["bytes"] = code >= 0 ? data.size() : 0;
  if (code >= 0) {
    object["data"] = shown(data, redact);
  }
  if (code >= 0 && trackThreeUnread(track, data)) {
    object["unread"] = json::array({trackThree});  // its place in data holds no card's byte
  }
  object["message"] = message;
  return line(object);
}

std::string writeObject(std::int16_t track, const std::string& text, const WriteResult& result,
                        const std::string& message, bool redact) {
  json object{{"command", "write"}, {"track", track}};
  addWrite(object, result);
  // Both bytes and data describe the text that was to be written, and they are given for a failed
  // write too; code and verify tell how it went.
  object["bytes"] = text.size();
  object["data"] = shown(text, redact);
  object["message"] = message;
  return line(object);
}

std::string cardObject(const CardReport& card) {
  json object{{"command", "encode"},
              {"line", card.line},
              {"card", card.card},
              {"track", card.track},
              {"outcome", card.outcome}};
  if (card.write != nullptr) {
    addWrite(object, *card.write);
  }
  if (!card.reason.empty()) {
    object["reason"] = card.reason;
  }
  if (!card.recorded) {
    object["recorded"] = false;
  }
  return line(object);
}

std::string summaryObject(const Summary& summary, int status) {
  return line(json{{"command", "encode"},
                   {"summary",
                    {{"verified", summary.verified},
                     {"written", summary.written},
                     {"failed", summary.failed},
                     {"skipped", summary.skipped},
                     {"interrupted", summary.interrupted},
                     {"unrecorded", summary.unrecorded}}},
                   {"status", status}});
}

std::string refusalObject(const std::string& message, int status) {
  return line(json{{"command", "encode"}, {"message", message}, {"status", status}});
}

}  // namespace encoding::json
