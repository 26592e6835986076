// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The headers every response of the station carries: a content policy that lets the page run
// only its own files and be framed by no one, no sniffing of types, no referrer, and no
// caching, for the responses that hold card data and for everything else alike (the page
// shows card data too).
#ifndef TQ4715_STATION_HEADERS_H
#define TQ4715_STATION_HEADERS_H

#include <string_view>
#include <utility>

#include "station/http.h"

namespace station {

inline constexpr std::pair<std::string_view, std::string_view> securityHeaders[] = {
    {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// Adds the security headers to a response.
void addSecurityHeaders(Response& response);

}  // namespace station

#endif  // TQ4715_STATION_HEADERS_H
