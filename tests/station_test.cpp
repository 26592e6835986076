// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's guards, token and checks without a server: which requests are refused, with
// which status, how a token opens a session, and what a card file's check looks like.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "station/guards.h"
#include "station/headers.h"
#include "station/limits.h"
#include "station/options.h"
#include "station/sessions.h"
#include "station/token.h"

namespace {

constexpr std::uint16_t port = 8123;

// Sessions with one opened: its secret, and a token not yet spent.
struct Opened {
  station::Sessions sessions;
  std::string token = sessions.freshToken();
  std::string secret = sessions.exchange(sessions.freshToken()).value_or("");
  station::Guard guard{port, &sessions};
};

station::Request request(const std::string& method, const std::string& path,
                         const std::string& secret) {
  station::Request head;
  head.method = method;
  head.path = path;
  head.host = "127.0.0.1:8123";
  head.secret = secret;
  head.contentType = method == "POST" ? "application/json" : "";
  return head;
}

struct Case {
  const char* what;
  station::Request head;
  int status;  // 0: served
};

station::Request with(station::Request head, std::string station::Request::*field,
                      std::string value) {
  head.*field = std::move(value);
  return head;
}

TEST(StationGuards, RefuseWhatIsNotTheStationsOwn) {
  using R = station::Request;
  Opened opened;
  const std::string& secret = opened.secret;
  const station::Request read = request("POST", "/api/read", secret);
  const station::Request batch =
      with(request("POST", "/api/batch", secret), &R::contentType, "application/octet-stream");
  const Case cases[] = {
      {"the page, which holds no secret", request("GET", "/", ""), 0},
      {"the page's script", request("GET", "/station.js", ""), 0},
      {"localhost is the station too", with(request("GET", "/", ""), &R::host, "LOCALHOST:8123"),
       0},
      {"a JSON POST", read, 0},
      {"a JSON POST with its charset",
       with(read, &R::contentType, "application/json; charset=utf-8"), 0},
      {"the station's own Origin", with(read, &R::origin, "http://127.0.0.1:8123"), 0},
      {"the card file", batch, 0},
      {"a token in the entry's query, for the routes to spend",
       with(request("GET", "/", ""), &R::query, "token=" + opened.token), 0},
      {"no secret", request("GET", "/api/device", ""), 401},
      {"another secret", request("GET", "/api/device", "0123456789abcdef0123456789abcdef"), 401},
      {"the secret's first half", request("GET", "/api/device", secret.substr(0, 16)), 401},
      {"an unspent token for a secret", request("GET", "/api/device", opened.token), 401},
      {"a rebinding name", with(request("GET", "/", ""), &R::host, "rebind.test:8123"), 403},
      {"another port", with(request("GET", "/", ""), &R::host, "127.0.0.1:8124"), 403},
      {"no Host", with(request("GET", "/", ""), &R::host, ""), 403},
      {"a wrong Host before the secret", with(request("GET", "/api/device", ""), &R::host, "x:1"),
       403},
      {"another site's Origin", with(read, &R::origin, "http://evil.test"), 403},
      {"a null Origin", with(read, &R::origin, "null"), 403},
      {"a form's type", with(read, &R::contentType, "text/plain"), 415},
      {"a form's urlencoded type", with(read, &R::contentType, "application/x-www-form-urlencoded"),
       415},
      {"JSON for the card file", with(batch, &R::contentType, "application/json"), 415},
      {"a file for JSON", with(read, &R::contentType, "application/octet-stream"), 415},
      {"another method", request("PUT", "/api/read", secret), 405},
  };
  for (const Case& c : cases) {
    station::Request head = c.head;
    const std::optional<station::Refusal> refusal = station::screen(head, opened.guard);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(!head.session.empty(), !c.head.secret.empty()) << c.what;
    }
  }
}

TEST(StationSessions, ATokenOpensOneSessionOnceAndStreamsAreBounded) {
  std::set<std::string> tokens;
  for (int i = 0; i < 16; ++i) {
    const std::string token = station::newToken();
    EXPECT_EQ(token.size(), 32U);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 16U);
  EXPECT_TRUE(station::sameSecret("abc", "abc"));
  EXPECT_FALSE(station::sameSecret("abc", "abd"));
  EXPECT_FALSE(station::sameSecret("abc", "abcd"));

  station::Sessions sessions;
  const std::string token = sessions.freshToken();
  const std::string secret = sessions.exchange(token).value_or("");
  ASSERT_FALSE(secret.empty());
  EXPECT_NE(secret, token);
  EXPECT_FALSE(sessions.exchange(token)) << "a token's second use";
  EXPECT_FALSE(sessions.exchange("")) << "no token";
  const std::string name = sessions.find(secret).value_or("");
  ASSERT_FALSE(name.empty());
  EXPECT_FALSE(sessions.find(token));
  // Unused addresses are forgotten past their bound, the oldest first.
  const std::string forgotten = sessions.freshToken();
  for (std::size_t i = 0; i < station::mostUnusedTokens; ++i) {
    sessions.freshToken();
  }
  EXPECT_FALSE(sessions.exchange(forgotten));
  // A session's event streams are bounded; another session's are counted apart.
  std::vector<std::shared_ptr<void>> held;
  for (std::size_t i = 0; i < station::mostStreamsPerSession; ++i) {
    held.push_back(sessions.streamPlace(name));
    ASSERT_TRUE(held.back());
  }
  EXPECT_FALSE(sessions.streamPlace(name));
  EXPECT_TRUE(sessions.streamPlace("another"));
  held.pop_back();
  EXPECT_TRUE(sessions.streamPlace(name)) << "a place given back is free again";
  // The oldest session ends past the bound.
  for (std::size_t i = 0; i < station::mostSessions; ++i) {
    ASSERT_TRUE(sessions.exchange(sessions.freshToken()));
  }
  EXPECT_FALSE(sessions.find(secret));
}

TEST(StationHeaders, EveryResponseGetsThePolicyAndNoStore) {
  station::Response response;
  station::addSecurityHeaders(response);
  std::set<std::string> names;
  for (const auto& [name, value] : response.headers) {
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"Content-Security-Policy", "X-Content-Type-Options",
                                          "Referrer-Policy", "Cache-Control"}));
}

TEST(StationListen, TakesTheLoopbackOnly) {
  EXPECT_EQ(station::listenPort("127.0.0.1:8080"), 8080);
  for (const char* refused : {"0.0.0.0:8080", "localhost:8080", "127.0.0.1:0", "127.0.0.1:65536",
                              "127.0.0.1:", "127.0.0.1:80x", "[::1]:8080", "192.168.1.2:80"}) {
    EXPECT_FALSE(station::listenPort(refused)) << refused;
  }
}

}  // namespace
