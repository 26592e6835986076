// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Boost.Beast parses and writes the messages. Each connection runs its own I/O context in its
// own thread, so that every read and write has a timeout (Beast's timers work with
// asynchronous operations) while the station's routes stay plain blocking code.
#include "station/http_server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "station/limits.h"

namespace station {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Runs one asynchronous operation on the connection's own context, bounded by peerPatience.
template <class Start>
beast::error_code await(net::io_context& context, beast::tcp_stream& stream, Start start) {
  beast::error_code result;
  stream.expires_after(peerPatience);
  start([&result](beast::error_code error, std::size_t /*bytes*/) { result = error; });
  context.restart();
  context.run();
  return result;
}

std::string headerOf(const http::request_header<>& head, http::field field) {
  const auto found = head.find(field);
  return found == head.end() ? std::string() : std::string(found->value());
}

Request requestOf(const http::request_header<>& head) {
  Request request;
  request.method = std::string(head.method_string());
  const std::string_view target(head.target().data(), head.target().size());
  const std::size_t mark = target.find('?');
  request.path = std::string(target.substr(0, mark));
  request.query = mark == std::string_view::npos ? "" : std::string(target.substr(mark + 1));
  request.host = headerOf(head, http::field::host);
  request.cookie = headerOf(head, http::field::cookie);
  request.contentType = headerOf(head, http::field::content_type);
  request.origin = headerOf(head, http::field::origin);
  const auto lastId = head.find("Last-Event-ID");
  request.lastEventId = lastId == head.end() ? "" : std::string(lastId->value());
  return request;
}

template <class Body>
void setHeaders(http::response<Body>& message, const Response& response) {
  if (!response.contentType.empty()) {
    message.set(http::field::content_type, response.contentType);
  }
  for (const auto& [name, value] : response.headers) {
    message.set(name, value);
  }
}

// A refusal of a message that could not be read as one: too large, or malformed. The words
// are the server's own, with nothing to escape.
Response plainError(int status, const std::string& why) {
  return {status, "application/json", {}, "{\"error\":\"" + why + "\"}", nullptr};
}

}  // namespace

struct HttpServer::Impl {
  Routes routes;
  net::io_context acceptContext{1};
  tcp::acceptor acceptor{acceptContext};
  std::thread acceptThread;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable closed;
  int connections = 0;
  // The open connections' streams and contexts, for stop to end their waits.
  std::map<beast::tcp_stream*, std::shared_ptr<net::io_context>> open;

  void acceptNext();
  void serve(const std::shared_ptr<net::io_context>& context, tcp::socket socket);
  bool respond(net::io_context& context, beast::tcp_stream& stream, Response response,
               bool keepAlive) const;
  void connection(const std::shared_ptr<net::io_context>& context, tcp::socket socket);
};

void HttpServer::Impl::acceptNext() {
  auto context = std::make_shared<net::io_context>(1);
  acceptor.async_accept(*context, [this, context](beast::error_code error, tcp::socket socket) {
    if (error || stopping) {
      return;  // closed by stop
    }
    serve(context, std::move(socket));
    acceptNext();
  });
}

void HttpServer::Impl::serve(const std::shared_ptr<net::io_context>& context, tcp::socket socket) {
  {
    const std::lock_guard lock(mutex);
    if (connections >= mostConnections) {
      beast::error_code ignored;
      socket.close(ignored);  // over the bound: refused at once
      return;
    }
    ++connections;
  }
  std::thread([this, context, socket = std::move(socket)]() mutable {
    connection(context, std::move(socket));
    const std::lock_guard lock(mutex);
    --connections;
    closed.notify_all();
  }).detach();
}

bool HttpServer::Impl::respond(net::io_context& context, beast::tcp_stream& stream,
                               Response response, bool keepAlive) const {
  routes.finish(response);
  if (!response.stream) {
    http::response<http::string_body> message{static_cast<http::status>(response.status), 11};
    setHeaders(message, response);
    message.body() = std::move(response.body);
    message.keep_alive(keepAlive);
    message.prepare_payload();
    return !await(context, stream, [&](auto done) { http::async_write(stream, message, done); }) &&
           keepAlive;
  }
  // An event stream: the headers, then the events as they come, until the stream ends and the
  // connection with it.
  http::response<http::empty_body> message{static_cast<http::status>(response.status), 11};
  setHeaders(message, response);
  message.keep_alive(false);
  http::response_serializer<http::empty_body> serializer{message};
  if (await(context, stream,
            [&](auto done) { http::async_write_header(stream, serializer, done); })) {
    return false;
  }
  response.stream([&](std::string_view bytes) {
    return !stopping && !await(context, stream, [&](auto done) {
      net::async_write(stream, net::buffer(bytes.data(), bytes.size()), done);
    });
  });
  return false;
}

void HttpServer::Impl::connection(const std::shared_ptr<net::io_context>& context,
                                  tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  {
    const std::lock_guard lock(mutex);
    open[&stream] = context;
  }
  beast::flat_buffer buffer;
  bool keepAlive = true;
  for (int served = 0; keepAlive && !stopping && served < mostRequestsPerConnection; ++served) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(mostHeaderBytes));
    // A length given in the header is checked against the largest body here, then against
    // the request's own bound below; a chunked body against the latter as it comes.
    parser.body_limit(mostCardFileBytes);
    const beast::error_code headError = await(*context, stream, [&](auto done) {
      http::async_read_header(stream, buffer, parser, done);
    });
    if (headError == http::error::header_limit) {
      respond(*context, stream, plainError(431, "the request's headers are too large"), false);
      break;
    }
    if (headError) {
      if (headError != http::error::end_of_stream && headError != beast::error::timeout &&
          headError != net::error::eof && headError != net::error::connection_reset) {
        respond(*context, stream, plainError(400, "not an HTTP request"), false);
      }
      break;
    }
    Request request = requestOf(parser.get());
    if (std::optional<Response> refusal = routes.screen(request)) {
      respond(*context, stream, std::move(*refusal), false);  // its body is left unread
      break;
    }
    const std::size_t limit = routes.bodyLimit(request);
    const auto length = parser.content_length();
    if (length && *length > limit) {
      respond(*context, stream, plainError(413, "the request's body is too large"), false);
      break;
    }
    parser.body_limit(limit);
    const beast::error_code bodyError =
        await(*context, stream, [&](auto done) { http::async_read(stream, buffer, parser, done); });
    if (bodyError == http::error::body_limit) {
      respond(*context, stream, plainError(413, "the request's body is too large"), false);
      break;
    }
    if (bodyError) {
      break;
    }
    request.body = std::move(parser.get().body());
    keepAlive = respond(*context, stream, routes.serve(request), parser.get().keep_alive());
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.socket().close(ignored);
  const std::lock_guard lock(mutex);
  open.erase(&stream);
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { stop(); }

std::unique_ptr<HttpServer> HttpServer::listen(std::uint16_t port, Routes routes,
                                               std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->routes = std::move(routes);
  beast::error_code failure;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  impl->acceptor.open(endpoint.protocol(), failure);
  if (!failure) {
    impl->acceptor.bind(endpoint, failure);
  }
  if (!failure) {
    impl->acceptor.listen(net::socket_base::max_listen_connections, failure);
  }
  if (failure) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + failure.message();
    return nullptr;
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::uint16_t HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::start() {
  impl_->acceptNext();
  impl_->acceptThread = std::thread([this] { impl_->acceptContext.run(); });
}

void HttpServer::stop() {
  if (impl_->stopping.exchange(true)) {
    return;
  }
  net::post(impl_->acceptContext, [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
  });
  if (impl_->acceptThread.joinable()) {
    impl_->acceptThread.join();
  }
  // A connection waiting for its next request is ended at once, an event stream within a
  // heartbeat, a request within the peer's patience.
  std::unique_lock lock(impl_->mutex);
  for (const auto& [stream, context] : impl_->open) {
    net::post(*context, [stream = stream] {
      beast::error_code ignored;
      stream->socket().cancel(ignored);
    });
  }
  impl_->closed.wait_for(lock, peerPatience + eventHeartbeat,
                         [this] { return impl_->connections == 0; });
}

}  // namespace station
