// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's bounds, in one place: what one request may carry, how many connections,
// sessions and event streams are served at once, and how long a slow peer is waited for.
#ifndef TQ4715_STATION_LIMITS_H
#define TQ4715_STATION_LIMITS_H

#include <chrono>
#include <cstddef>

namespace station {

// A request's line and headers together, up to and with the empty line that ends them.
inline constexpr std::size_t mostHeaderBytes = std::size_t{8} * 1024;
// The body of a JSON request: a write's text is at most 142 characters.
inline constexpr std::size_t mostJsonBytes = std::size_t{16} * 1024;
// A batch's card file: thousands of cards of both tracks.
inline constexpr std::size_t mostCardFileBytes = std::size_t{4} * 1024 * 1024;
// Connections served at once. When they are all taken, the oldest one that has not shown a
// session makes room for the newcomer; a page holds two or three.
inline constexpr std::size_t mostConnections = 256;
// A connection that has sent fewer bytes than this, and not all of them read, is still taken
// for a trickle when room is made: a request line alone is longer.
inline constexpr std::size_t mostTrickledBytes = 16;
// How long a connection that has not yet shown a session may take to send its headers:
// anything on the machine may connect, and an idle or slow one must not hold its place.
inline constexpr std::chrono::seconds headerPatience{2};
// How long a connection of a session may wait between requests, a body take to arrive and a
// response to be taken.
inline constexpr std::chrono::seconds peerPatience{10};
// The stack of a connection's thread: it parses headers and sends answers and events; the
// routes that wait for the device run in threads of their own.
inline constexpr std::size_t connectionStack = std::size_t{1} << 20;
// The stack of a route's own thread: the plug-in, the device and the card-file check run on
// it. A quarter of the usual 8 MiB, so that as many requests as connections fit a 32-bit
// process and a station short of memory still has room for one.
inline constexpr std::size_t routeStack = std::size_t{2} << 20;
// How long the rest of a refused request is read and dropped, so that the peer reads the
// refusal before the connection closes.
inline constexpr std::chrono::seconds lingerPatience{1};
// Requests on one kept-alive connection.
inline constexpr int mostRequestsPerConnection = 100;
// How often a waiting event stream looks whether the station is stopping or its peer has
// gone, and sends a comment that keeps the connection open through idle time.
inline constexpr std::chrono::seconds eventHeartbeat{1};
// Event streams one session may hold at once: a page holds one, a reloaded page briefly two.
inline constexpr std::size_t mostStreamsPerSession = 4;
// Sessions open at once: each is a tab that opened an address; a newer one ends the oldest.
inline constexpr std::size_t mostSessions = 16;
// Printed addresses not yet opened: a newer one forgets the oldest.
inline constexpr std::size_t mostUnusedTokens = 8;
// The bad lines of a card file that a refusal lists; the rest are counted.
inline constexpr std::size_t mostBadLinesListed = 100;

}  // namespace station

#endif  // TQ4715_STATION_LIMITS_H
