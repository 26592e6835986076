// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A request and a response as the station's routes see them, apart from the HTTP library
// that parses and writes them (http_server.cpp alone includes it).
#ifndef TQ4715_STATION_HTTP_H
#define TQ4715_STATION_HTTP_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace station {

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string path;    // the target up to its "?"
  std::string query;   // after the "?", or ""
  // The headers the guards and routes look at; "" when absent.
  std::string host;
  std::string cookie;
  std::string contentType;
  std::string origin;
  std::string lastEventId;
  std::string body;  // read only once the guards let the request in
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
  // With the request's headers only: a refusal, or nothing to read the body and go on.
  std::function<std::optional<Response>(const Request& head)> screen;
  // The largest body the request may have.
  std::function<std::size_t(const Request& head)> bodyLimit;
  // The whole request.
  std::function<Response(const Request& request)> serve;
  // Every response gets these first (the security headers).
  std::function<void(Response& response)> finish;
};

}  // namespace station

#endif  // TQ4715_STATION_HTTP_H
