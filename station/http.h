// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A request and a response as the station's routes see them, apart from the HTTP library
// that parses and writes them (http_server.cpp alone includes it).
#ifndef TQ4715_STATION_HTTP_H
#define TQ4715_STATION_HTTP_H

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace station {

// Tells a route that its request's peer has gone, so that what the route waits for (a swipe)
// is cancelled rather than holding the device until its deadline.
class PeerWatch {
 public:
  // Calls cancel when the peer goes, at once when it has gone already; an empty function
  // ends the watch.
  void onGone(std::function<void()> cancel);
  // The server's side: the peer has closed its end.
  void gone();

 private:
  std::mutex mutex_;
  std::function<void()> cancel_;
  bool gone_ = false;
};

// Runs cancel if the request's peer goes while this lives.
class CancelOnGone {
 public:
  CancelOnGone(std::shared_ptr<PeerWatch> watch, std::function<void()> cancel);
  ~CancelOnGone();
  CancelOnGone(const CancelOnGone&) = delete;
  CancelOnGone& operator=(const CancelOnGone&) = delete;
  CancelOnGone(CancelOnGone&&) = delete;
  CancelOnGone& operator=(CancelOnGone&&) = delete;

 private:
  std::shared_ptr<PeerWatch> watch_;
};

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string path;    // the target up to its "?"
  std::string query;   // after the "?", or ""
  // The headers the guards and routes look at; "" when absent.
  std::string host;
  std::string contentType;
  std::string origin;
  std::string secret;  // X-Tq4715-Session
  std::string lastEventId;
  std::string body;  // read only once the guards let the request in
  // The session the request showed, once the guards have found it; "" for none.
  std::string session;
  // Set by the server while the route runs; null in tests.
  std::shared_ptr<PeerWatch> peer;
};

// Sends one piece of an event stream; false once the peer is gone or the station stops.
using StreamSink = std::function<bool(std::string_view bytes)>;

struct Response {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // An event stream instead of a body: called once the headers have gone out, it sends the
  // events until it returns; the connection then closes.
  std::function<void(const StreamSink& sink)> stream;
};

// What the server asks of the station for each request.
struct Routes {
  // With the request's headers only: a refusal, or nothing to read the body and go on; sets
  // the request's session when it shows one.
  std::function<std::optional<Response>(Request& head)> screen;
  // The largest body the request may have.
  std::function<std::size_t(const Request& head)> bodyLimit;
  // The whole request.
  std::function<Response(const Request& request)> serve;
  // Every response gets these first (the security headers).
  std::function<void(Response& response)> finish;
};

}  // namespace station

#endif  // TQ4715_STATION_HTTP_H
