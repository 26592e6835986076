// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/guards.h"

#include <algorithm>
#include <array>

namespace station {
namespace {

// Judges a request by its headers and returns the first refusal that applies, or nothing. The
// order in screen is host, origin, method, token or cookie, then the body type of a POST. Host and
// origin share one exact comparison of name and port.
constexpr std::array<std::string_view, 2> ownNames = {"127.0.0.1", "localhost"};

// Changes ASCII letters only, whatever the locale.
std::string lowered(std::string_view text) {
  std::string low(text);
  std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return low;
}

// The port must be present: for 8080, "LocalHost:8080" matches but "localhost" does not.
bool namesStation(std::string_view authority, std::uint16_t port) {
  const std::string low = lowered(authority);
  return std::any_of(ownNames.begin(), ownNames.end(), [&](std::string_view name) {
    return low == std::string(name) + ":" + std::to_string(port);
  });
}

}  // namespace

bool ownHost(std::string_view host, std::uint16_t port) { return namesStation(host, port); }

bool ownOrigin(std::string_view origin, std::uint16_t port) {
  constexpr std::string_view scheme = "http://";
  // The scheme is matched first, so the second substr never starts past the end of a short origin.
  return origin.substr(0, scheme.size()) == scheme &&
         namesStation(origin.substr(scheme.size()), port);
}

std::string mediaType(std::string_view contentType) {
  // Without a semicolon the whole value is kept; "Text/HTML ; charset=utf-8" gives "text/html".
  std::string_view type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && type.back() == ' ') {
    type.remove_suffix(1);
  }
  return lowered(type);
}

std::optional<Refusal> screen(Request& head, const Guard& guard) {
  if (!ownHost(head.host, guard.port)) {
    return Refusal{403, "this station answers to 127.0.0.1:" + std::to_string(guard.port) +
                            " and localhost:" + std::to_string(guard.port) + " only"};
  }
  if (!head.origin.empty() && !ownOrigin(head.origin, guard.port)) {
    return Refusal{403, "the request comes from another site's page"};
  }
  if (head.method != "GET" && head.method != "POST") {
    return Refusal{405, "the station takes GET and POST only"};
  }
  if (head.path.rfind(apiPrefix, 0) == 0) {
    const std::optional<std::string> session =
        guard.sessions != nullptr ? guard.sessions->find(head.secret) : std::nullopt;
    if (!session) {
      return Refusal{401, std::string(sessionEnded)};
    }
    head.session = *session;
  }
  if (head.method == "POST") {
    const std::string wanted =
        head.path == filePath ? "application/octet-stream" : "application/json";
    if (mediaType(head.contentType) != wanted) {
      return Refusal{415, "a POST to " + head.path + " takes Content-Type: " + wanted};
    }
  }
  return std::nullopt;
}

}  // namespace station
