// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's guards, token and checks without a server: which requests are refused, with
// which status, how a token opens a session, and what a card file's check looks like.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "station/guards.h"
#include "station/headers.h"
#include "station/limits.h"
#include "station/options.h"
#include "station/sessions.h"
#include "station/token.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "serial/serial_channel.h"
#include "station/picker.h"
#include "station/port_check.h"
#include "tests/temp_folder.h"
#endif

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

// Takes the request by value, so read and batch stay as they were and calls can be nested to
// change two fields. The member pointer lets a case name the field it changes.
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
      {"the page's script", request("GET", "/main.js", ""), 0},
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
  // Compares whole sets of names, so a header added to the station must be added here as well. The
  // values are not compared.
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

#if !defined(_WIN32)
// A terminal of this machine is refused as --port by its device number, before the station
// sets it raw; a pseudo-terminal is taken with a warning.
TEST(StationPort, ConsolesAreRefusedPseudoTerminalsWarnedAbout) {
  for (const char* console : {"/dev/tty", "/dev/console", "/dev/tty0", "/dev/tty1"}) {
    if (::access(console, F_OK) == 0) {
      const station::PortCheck check = station::checkPort(console);
      EXPECT_NE(check.refusal.find("not a serial port"), std::string::npos) << console;
    }
  }
  for (const char* other : {"/dev/null", "/no/such/port", "/tmp"}) {
    const station::PortCheck check = station::checkPort(other);
    EXPECT_TRUE(check.refusal.empty() && check.warning.empty()) << other;
  }
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  const station::PortCheck check = station::checkPort(::ptsname(master));
  EXPECT_TRUE(check.refusal.empty());
  EXPECT_NE(check.warning.find("pseudo-terminal"), std::string::npos);
  ::close(master);
}

// A pseudo-terminal's master: the device side of a port, at the path of its slave.
struct FakeDevice {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  FakeDevice() {
    if (master >= 0 && (::grantpt(master) != 0 || ::unlockpt(master) != 0)) {
      ::close(master);
      master = -1;
    }
  }
  ~FakeDevice() { unplug(); }
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;
  FakeDevice(FakeDevice&&) = delete;
  FakeDevice& operator=(FakeDevice&&) = delete;
  [[nodiscard]] std::string path() const { return ::ptsname(master); }
  void unplug() {
    if (master >= 0) {
      ::close(master);
      master = -1;
    }
  }
};

// Whether another program could lock the port now.
bool lockable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) {
    ::close(fd);
  }
  return free;
}

// The station holds its port; a device unplugged (the line hangs up) is let go, and the next
// open takes the path, and its lock, again once a device is back behind it.
TEST(StationPort, HeldPortIsOpenedAgainAfterAHangUp) {
  const testfiles::TempFolder folder;
  const std::filesystem::path link = folder / "reader";
  auto first = std::make_unique<FakeDevice>();
  ASSERT_GE(first->master, 0);
  std::filesystem::create_symlink(first->path(), link);
  serial::SerialChannel channel(serial::SerialSettings{link.string(), 9600, 1000, 2000, nullptr});
  ASSERT_TRUE(channel.hold()) << channel.openError();
  EXPECT_FALSE(lockable(link.string())) << "the held port is not locked";

  // The device's node goes with it. The link must not stay on the freed pseudo-terminal,
  // whose number the next one made on this machine (by any program) takes.
  first->unplug();
  std::filesystem::remove(link);
  EXPECT_NE(channel.open(0), 0) << "the hung-up port was taken as the device";
  EXPECT_NE(channel.openError().find("cannot open"), std::string::npos) << channel.openError();

  const FakeDevice second;  // plugged back in, behind the same link
  ASSERT_GE(second.master, 0);
  std::filesystem::create_symlink(second.path(), link);
  ASSERT_EQ(channel.open(0), 0) << channel.openError();
  EXPECT_EQ(channel.close(), 0);
  EXPECT_FALSE(lockable(link.string())) << "the port reopened is not held, locked";
}

// The settings file of the page's choice: kept private and read back; any file that is not
// one of the station's is ignored with a word, never taken for a choice.
TEST(StationSettings, AChoiceIsKeptPrivatelyAndABadFileIgnored) {
  const testfiles::TempFolder folder;
  const std::string settings = station::settingsPath((folder / "tq4715" / "station").string());
  std::string note;
  EXPECT_FALSE(station::loadChoice(settings, note));
  EXPECT_EQ(note, "");  // no file: nothing chosen yet, nothing to say
  for (const station::Choice& choice :
       {station::Choice{true, ""}, station::Choice{false, "/dev/ttyUSB0"}}) {
    ASSERT_EQ(station::saveChoice(settings, choice), "");
    EXPECT_EQ(station::loadChoice(settings, note), choice);
    EXPECT_EQ(note, "");
    EXPECT_EQ(std::filesystem::status(settings).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(settings + ".new"));
  }
  const struct {
    const char* name;
    std::string content;
  } bad[] = {{"not JSON", "{\"port\":"},
             {"an empty port", R"({"port":""})"},
             {"a port that is no string", R"({"port":7})"},
             {"emulate false", R"({"emulate":false})"},
             {"both at once", R"({"emulate":true,"port":"COM3"})"},
             {"a list", R"(["COM3"])"},
             {"too large", std::string(5000, ' ') + R"({"emulate":true})"},
             {"binary", std::string("\0\xff\xfe", 3)}};
  for (const auto& row : bad) {
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << row.content;
    note.clear();
    EXPECT_FALSE(station::loadChoice(settings, note)) << row.name;
    EXPECT_NE(note.find("is ignored"), std::string::npos) << row.name << ": " << note;
  }
  std::filesystem::remove(settings);
  std::filesystem::create_directory(settings);  // a folder in its place
  note.clear();
  EXPECT_FALSE(station::loadChoice(settings, note));
  EXPECT_NE(note.find("is ignored"), std::string::npos) << note;
  EXPECT_NE(station::saveChoice(settings, {true, ""}), "");
}

#endif

}  // namespace
