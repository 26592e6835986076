// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's HTTP server: the loopback address alone, a bounded number of connections,
// each in a thread of its own (a device transaction blocks only its own), with bounded
// headers and bodies and a bound on how long a slow peer is waited for.
#ifndef TQ4715_STATION_HTTP_SERVER_H
#define TQ4715_STATION_HTTP_SERVER_H

#include <cstdint>
#include <memory>
#include <string>

#include "station/http.h"

namespace station {

class HttpServer {
 public:
  // Listens on 127.0.0.1:port, a free port for 0; null with error saying why it cannot.
  static std::unique_ptr<HttpServer> listen(std::uint16_t port, Routes routes, std::string& error);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  HttpServer(HttpServer&&) = delete;
  HttpServer& operator=(HttpServer&&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // Serves in threads of its own until stop, or the destructor.
  void start();
  // Stops accepting, ends the event streams and waits for the connections to close.
  void stop();

 private:
  struct Impl;
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace station

#endif  // TQ4715_STATION_HTTP_SERVER_H
