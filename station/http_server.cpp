// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Boost.Beast parses and writes the messages. Each connection runs its own I/O context in its
// own thread, so that every read and write has a deadline (a timer that cancels the socket's
// operation, leaving the socket open for an answer) while the station's routes stay plain
// blocking code. A route that may wait for the device runs in a thread of its own, while the
// connection's thread watches whether the peer goes.
#include "station/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#if !defined(_WIN32)
#include <sys/ioctl.h>
#endif

#include "station/limits.h"
#include "station/sessions.h"
#include "station/threads.h"

namespace station {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Runs one asynchronous operation on the connection's own context, for at most `patience`:
// beast::error::timeout once that has passed, the operation cancelled and the socket open.
// Once the server stops, none is begun (stop cancels those under way).
template <class Start>
beast::error_code await(const std::atomic<bool>& stopping, net::io_context& context,
                        tcp::socket& socket, Clock::duration patience, Start start) {
  if (stopping) {
    return net::error::operation_aborted;
  }
  beast::error_code result;
  bool done = false;
  bool late = false;
  net::steady_timer timer(context, patience);
  timer.async_wait([&](beast::error_code error) {
    if (!error && !done) {
      late = true;
      beast::error_code ignored;
      socket.cancel(ignored);
    }
  });
  start([&](beast::error_code error, std::size_t /*bytes*/) {
    done = true;
    result = error;
    timer.cancel();
  });
  context.restart();
  context.run();
  return late ? beast::error_code(beast::error::timeout) : result;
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
  request.contentType = headerOf(head, http::field::content_type);
  request.origin = headerOf(head, http::field::origin);
  const auto secret = head.find(std::string(secretHeader));
  request.secret = secret == head.end() ? "" : std::string(secret->value());
  const auto lastId = head.find("Last-Event-ID");
  request.lastEventId = lastId == head.end() ? "" : std::string(lastId->value());
  return request;
}

// Whether a request names a transfer coding the station does not take: anything but
// "chunked" alone.
bool unknownCoding(const http::request_header<>& head) {
  const auto found = head.find(http::field::transfer_encoding);
  if (found == head.end()) {
    return false;
  }
  std::string coding(found->value());
  std::transform(coding.begin(), coding.end(), coding.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  const auto first = coding.find_first_not_of(" \t");
  const auto last = coding.find_last_not_of(" \t");
  return first == std::string::npos || coding.substr(first, last - first + 1) != "chunked" ||
         head.count(http::field::transfer_encoding) > 1;
}

// Reads into buffer until it holds a request's line and headers, the empty line that ends
// them within mostHeaderBytes, for at most `patience` in all.
beast::error_code readHead(const std::atomic<bool>& stopping, net::io_context& context,
                           tcp::socket& socket, beast::flat_buffer& buffer,
                           Clock::duration patience) {
  constexpr std::string_view end = "\r\n\r\n";
  const Clock::time_point deadline = Clock::now() + patience;
  for (;;) {
    const std::string_view held(static_cast<const char*>(buffer.data().data()), buffer.size());
    if (held.substr(0, mostHeaderBytes).find(end) != std::string_view::npos) {
      return {};
    }
    if (buffer.size() >= mostHeaderBytes) {
      return http::error::header_limit;
    }
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      return beast::error::timeout;
    }
    const beast::error_code error = await(stopping, context, socket, left, [&](auto done) {
      socket.async_read_some(buffer.prepare(mostHeaderBytes - buffer.size()),
                             [&buffer, done](beast::error_code failure, std::size_t got) mutable {
                               buffer.commit(got);
                               done(failure, got);
                             });
    });
    if (error) {
      return error;
    }
  }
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

// A refusal of a message that could not be read as one: too large, malformed or too slow.
// The words are the server's own, with nothing to escape.
Response plainError(int status, const std::string& why) {
  return {status, "application/json", {}, "{\"error\":\"" + why + "\"}", nullptr};
}

// Written as it is, where building an answer could fail again.
constexpr std::string_view shortOfMemory =
    "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

const Response crowded =
    plainError(503, "the station serves as many connections as it can: try again");

#if defined(_WIN32)
using Descriptor = SOCKET;
#else
using Descriptor = int;
#endif

// The bytes a connection has received and not yet read; 0 when that cannot be told.
std::size_t waiting(Descriptor handle) {
#if defined(_WIN32)
  u_long bytes = 0;
  return ioctlsocket(handle, FIONREAD, &bytes) == 0 ? bytes : 0;
#else
  int bytes = 0;
  return ioctl(handle, FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
#endif
}

}  // namespace

struct HttpServer::Impl {
  // One open connection, oldest first in the server's list.
  struct Peer {
    std::shared_ptr<net::io_context> context;
    tcp::socket* socket = nullptr;
    Descriptor handle{};    // to see, from the accepting thread, what waits to be read
    bool trusted = false;   // it has shown a session: it is not made room with
    bool dropping = false;  // chosen to make room: answered 503 and closed
  };

  Routes routes;
  net::io_context acceptContext{1};
  tcp::acceptor acceptor{acceptContext};
  std::thread acceptThread;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable closed;
  std::list<std::shared_ptr<Peer>> open;
  std::size_t threads = 0;

  void acceptNext();
  void admit(const std::shared_ptr<net::io_context>& context, tcp::socket socket);
  [[nodiscard]] bool makeRoom();
  bool respond(net::io_context& context, tcp::socket& socket, Response response,
               bool keepAlive) const;
  Response serveWatched(net::io_context& context, tcp::socket& socket, Request& request) const;
  void connection(const std::shared_ptr<Peer>& peer, tcp::socket& socket);
  // Serves the connection's requests; true when it ends refusing one whose rest may still be
  // on its way.
  bool converse(Peer& peer, net::io_context& context, tcp::socket& socket);
  void linger(net::io_context& context, tcp::socket& socket) const;
};

void HttpServer::Impl::acceptNext() {
  auto context = std::make_shared<net::io_context>(1);
  acceptor.async_accept(*context, [this, context](beast::error_code error, tcp::socket socket) {
    if (stopping) {
      return;  // closed by stop
    }
    if (!error) {
      admit(context, std::move(socket));
    }
    acceptNext();
  });
}

// With every place taken, the oldest connection that has shown no session is ended: anything
// on the machine may connect, and only the user's own connections keep their place.
bool HttpServer::Impl::makeRoom() {
  std::size_t taken = 0;
  for (const auto& peer : open) {
    taken += peer->dropping ? 0U : 1U;
  }
  if (taken < mostConnections) {
    return true;
  }
  const auto mayGo = [](const auto& peer) { return !peer->trusted && !peer->dropping; };
  // A connection whose request waits to be read is a client's that is about to be served (on
  // a busy machine its thread may not have run yet): an idle or a trickling one goes first.
  auto oldest = std::find_if(open.begin(), open.end(), [&](const auto& peer) {
    return mayGo(peer) && waiting(peer->handle) < mostTrickledBytes;
  });
  if (oldest == open.end()) {
    oldest = std::find_if(open.begin(), open.end(), mayGo);
  }
  if (oldest == open.end()) {
    return false;
  }
  (*oldest)->dropping = true;
  // The handler runs, if at all, on the peer's own thread, which holds the peer: it holds
  // none itself, or a peer whose thread ended first would keep its context, and so itself.
  net::post(*(*oldest)->context, [peer = oldest->get()] {
    beast::error_code ignored;
    peer->socket->cancel(ignored);
  });
  return true;
}

void HttpServer::Impl::admit(const std::shared_ptr<net::io_context>& context, tcp::socket socket) {
  auto peer = std::make_shared<Peer>();
  peer->context = context;
  peer->handle = static_cast<Descriptor>(socket.native_handle());
  {
    const std::lock_guard lock(mutex);
    // Those made room with are still closing; past twice the bound a newcomer waits its turn.
    if (threads >= 2 * mostConnections || !makeRoom()) {
      beast::error_code ignored;
      socket.non_blocking(true, ignored);
      const std::string answer =
          "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
      socket.write_some(net::buffer(answer), ignored);
      socket.close(ignored);
      return;
    }
    open.push_back(peer);
    ++threads;
  }
  auto held = std::make_shared<tcp::socket>(std::move(socket));
  if (!startThread(
          [this, peer, held] {
            peer->socket = held.get();
            connection(peer, *held);
          },
          connectionStack)) {
    // No thread to be had: the connection is told so and closed.
    beast::error_code ignored;
    held->non_blocking(true, ignored);
    held->write_some(net::buffer(shortOfMemory), ignored);
    held->close(ignored);
    const std::lock_guard lock(mutex);
    open.remove(peer);
    --threads;
  }
}

bool HttpServer::Impl::respond(net::io_context& context, tcp::socket& socket, Response response,
                               bool keepAlive) const {
  routes.finish(response);
  if (!response.stream) {
    http::response<http::string_body> message{static_cast<http::status>(response.status), 11};
    setHeaders(message, response);
    message.body() = std::move(response.body);
    message.keep_alive(keepAlive);
    message.prepare_payload();
    return !await(stopping, context, socket, peerPatience, [&](auto done) {
      http::async_write(socket, message, done);
    }) && keepAlive;
  }
  // An event stream: the headers, then the events as they come, until the stream ends and the
  // connection with it.
  http::response<http::empty_body> message{static_cast<http::status>(response.status), 11};
  setHeaders(message, response);
  message.keep_alive(false);
  http::response_serializer<http::empty_body> serializer{message};
  if (await(stopping, context, socket, peerPatience,
            [&](auto done) { http::async_write_header(socket, serializer, done); })) {
    return false;
  }
  response.stream([&](std::string_view bytes) {
    return !stopping && !await(stopping, context, socket, peerPatience, [&](auto done) {
      net::async_write(socket, net::buffer(bytes.data(), bytes.size()), done);
    });
  });
  return false;
}

// Serves a request of a session in a thread of its own, while this one watches the socket: a
// peer that closes its end tells the route, which cancels what it waits for. Short of memory
// (no thread, no handler), it still returns or throws with no handler of its own left in the
// context, which the connection goes on running.
Response HttpServer::Impl::serveWatched(net::io_context& context, tcp::socket& socket,
                                        Request& request) const {
  auto watch = std::make_shared<PeerWatch>();
  request.peer = watch;
  Response response;
  bool failed = false;
  bool served = false;
  auto work = net::make_work_guard(context);
  context.restart();
  socket.async_wait(tcp::socket::wait_read, [&](beast::error_code error) {
    if (error || served) {
      return;  // served: the wait was cancelled
    }
    char byte = 0;
    beast::error_code peekError;
    const std::size_t got =
        socket.receive(net::buffer(&byte, 1), tcp::socket::message_peek, peekError);
    if (peekError || got == 0) {
      watch->gone();
    }
    // Otherwise the next request has come already: it waits for its turn.
  });
  // Ends the wait and runs the context dry: its handler then refers to nothing of this frame.
  const auto endWait = [&] {
    beast::error_code ignored;
    socket.cancel(ignored);
    work.reset();
    context.restart();
    context.run();
  };
  std::optional<JoinedThread> worker;
  try {
    worker.emplace(
        [&] {
          try {
            response = routes.serve(request);
          } catch (const std::exception&) {
            failed = true;
          }
          try {
            net::post(context, [&] {
              served = true;
              beast::error_code ignored;
              socket.cancel(ignored);
              work.reset();
            });
          } catch (const std::exception&) {
            context.stop();  // no memory for the handler: run() returns without it
          }
        },
        routeStack);
  } catch (const std::exception&) {
    endWait();
    throw;
  }
  context.run();
  worker.reset();  // joined
  if (!served) {
    endWait();
  }
  if (failed) {
    return plainError(500, "the station could not answer this request");
  }
  return response;
}

void HttpServer::Impl::connection(const std::shared_ptr<Peer>& peer, tcp::socket& socket) {
  bool failed = false;
  bool refused = false;
  try {
    refused = converse(*peer, *peer->context, socket);
  } catch (const std::exception&) {
    failed = true;  // out of memory for this connection: it closes, and the station goes on
  }
  beast::error_code ignored;
  if (failed) {
    socket.write_some(net::buffer(shortOfMemory), ignored);
  }
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  if (refused || failed) {
    linger(*peer->context, socket);
  }
  socket.close(ignored);
  const std::lock_guard lock(mutex);
  open.remove(peer);
  --threads;
  closed.notify_all();
}

// After a refusal, what the peer still sends (the rest of a body too large) is read and
// dropped for a moment: a socket closed with bytes unread is reset, and the reset can reach
// the peer before the refusal it was to read.
void HttpServer::Impl::linger(net::io_context& context, tcp::socket& socket) const {
  const Clock::time_point end = Clock::now() + lingerPatience;
  std::array<char, 16384> dropped{};
  for (std::size_t read = 0; read < mostCardFileBytes && Clock::now() < end;) {
    std::size_t got = 0;
    if (await(stopping, context, socket, end - Clock::now(), [&](auto done) {
          socket.async_read_some(net::buffer(dropped),
                                 [&got, done](beast::error_code error, std::size_t bytes) mutable {
                                   got = bytes;
                                   done(error, bytes);
                                 });
        })) {
      return;  // the peer has closed its end, or the moment is over
    }
    read += got;
  }
}

bool HttpServer::Impl::converse(Peer& peer, net::io_context& context, tcp::socket& socket) {
  beast::flat_buffer buffer;
  bool keepAlive = true;
  const auto trusted = [&] {
    const std::lock_guard lock(mutex);
    return peer.trusted;
  };
  const auto dropped = [&] {
    const std::lock_guard lock(mutex);
    return peer.dropping;
  };
  for (int served = 0; keepAlive && !stopping && served < mostRequestsPerConnection; ++served) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(mostHeaderBytes));
    // Each request's own bound is checked once its headers are in.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::error_code headError =
        readHead(stopping, context, socket, buffer, trusted() ? peerPatience : headerPatience);
    if (!headError) {
      headError = await(stopping, context, socket, peerPatience,
                        [&](auto done) { http::async_read_header(socket, buffer, parser, done); });
    }
    // Chosen to make room before its request was in: a request that came whole is served.
    if (headError && dropped()) {
      respond(context, socket, crowded, false);
      return false;
    }
    if (headError == http::error::header_limit) {
      respond(context, socket, plainError(431, "the request's headers are too large"), false);
      return true;
    }
    if (headError == beast::error::timeout) {
      // A request begun and not finished is told why it ends; an idle connection just ends.
      if (buffer.size() > 0) {
        respond(context, socket, plainError(408, "the request's headers came too slowly"), false);
      }
      return false;
    }
    if (headError) {
      // A peer that leaves between requests is not answered; one that leaves within a
      // request, or sends no HTTP, is.
      if (headError != net::error::connection_reset && headError != net::error::operation_aborted &&
          (buffer.size() > 0 ||
           (headError != http::error::end_of_stream && headError != net::error::eof))) {
        respond(context, socket, plainError(400, "not an HTTP request"), false);
      }
      return false;
    }
    const http::request_header<>& head = parser.get();
    if (unknownCoding(head)) {
      respond(context, socket,
              plainError(400, "the request's body has a transfer coding other than chunked"),
              false);
      return true;
    }
    Request request = requestOf(head);
    const std::size_t limit = routes.bodyLimit(request);
    if (const auto length = parser.content_length(); length && *length > limit) {
      respond(context, socket, plainError(413, "the request's body is too large"), false);
      return true;
    }
    if (std::optional<Response> refusal = routes.screen(request)) {
      respond(context, socket, std::move(*refusal), false);  // its body is left unread
      return true;
    }
    if (!request.session.empty()) {
      const std::lock_guard lock(mutex);
      peer.trusted = true;
    }
    parser.body_limit(limit);
    if (const auto expect = head.find(http::field::expect);
        expect != head.end() && beast::iequals(expect->value(), "100-continue") &&
        !parser.is_done()) {
      // A client that waits to be asked for its body (curl, for a card file) is asked at once.
      constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
      if (await(stopping, context, socket, peerPatience, [&](auto done) {
            net::async_write(socket, net::buffer(goOn.data(), goOn.size()), done);
          })) {
        return false;
      }
    }
    const beast::error_code bodyError =
        await(stopping, context, socket, peerPatience,
              [&](auto done) { http::async_read(socket, buffer, parser, done); });
    if (bodyError == http::error::body_limit) {
      respond(context, socket, plainError(413, "the request's body is too large"), false);
      return true;
    }
    if (bodyError == beast::error::timeout) {
      respond(context, socket, plainError(408, "the request's body came too slowly"), false);
      return false;
    }
    if (bodyError) {
      if (bodyError != http::error::partial_message && bodyError != net::error::eof &&
          bodyError != net::error::connection_reset) {
        respond(context, socket, plainError(400, "the request's body is malformed"), false);
        return true;
      }
      return false;
    }
    request.body = std::move(parser.get().body());
    // The last request a connection takes is told that it closes.
    const bool again = parser.get().keep_alive() && served + 1 < mostRequestsPerConnection;
    Response response =
        request.session.empty() ? routes.serve(request) : serveWatched(context, socket, request);
    keepAlive = respond(context, socket, std::move(response), again);
  }
  return false;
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
  for (const auto& peer : impl_->open) {
    net::post(*peer->context, [peer = peer.get()] {  // as in makeRoom
      if (peer->socket != nullptr) {
        beast::error_code ignored;
        peer->socket->cancel(ignored);
      }
    });
  }
  impl_->closed.wait_for(lock, peerPatience + eventHeartbeat,
                         [this] { return impl_->threads == 0; });
}

}  // namespace station
