// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's bounds, in one place: what one request may carry, how many connections are
// served at once and how long a slow peer is waited for.
#ifndef TQ4715_STATION_LIMITS_H
#define TQ4715_STATION_LIMITS_H

#include <chrono>
#include <cstddef>

namespace station {

// A request's line and headers together.
inline constexpr std::size_t mostHeaderBytes = std::size_t{8} * 1024;
// The body of a JSON request: a write's text is at most 142 characters.
inline constexpr std::size_t mostJsonBytes = std::size_t{16} * 1024;
// A batch's card file: thousands of cards of both tracks.
inline constexpr std::size_t mostCardFileBytes = std::size_t{4} * 1024 * 1024;
// Connections served at once; one more is closed at once. A page holds two or three.
inline constexpr int mostConnections = 16;
// How long a request may take to arrive, and a response to be taken.
inline constexpr std::chrono::seconds peerPatience{10};
// Requests on one kept-alive connection.
inline constexpr int mostRequestsPerConnection = 100;
// How often a waiting event stream looks whether the station is stopping, and sends a
// comment that keeps the connection open through idle time.
inline constexpr std::chrono::seconds eventHeartbeat{1};

// The most writes again after a failed one, as msf-host's --retries takes.
inline constexpr int mostRetries = 10;

}  // namespace station

#endif  // TQ4715_STATION_LIMITS_H
