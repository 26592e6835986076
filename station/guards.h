// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What every request must show before the station serves it, checked on its headers alone:
// the station's own Host (a page of another site that a rebinding DNS name points at the
// loopback shows its own), no other Origin, for the API a session's secret (sessions.h), and
// for a POST a type of body that no cross-site form can send. The page's own files hold no
// secret and are served without a session, so that the page can say how to get one.
#ifndef TQ4715_STATION_GUARDS_H
#define TQ4715_STATION_GUARDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "station/http.h"
#include "station/sessions.h"

namespace station {

struct Refusal {
  int status;  // 401, 403, 405 or 415
  std::string reason;
};

struct Guard {
  std::uint16_t port = 0;
  const Sessions* sessions = nullptr;
};

// The only path that takes an address's token, in its query, to open a session.
inline constexpr std::string_view entryPath = "/";
// The paths that need a session.
inline constexpr std::string_view apiPrefix = "/api/";
// The one POST whose body is a file rather than JSON.
inline constexpr std::string_view filePath = "/api/batch";

// Whether the Host header names the station: 127.0.0.1:N or localhost:N.
bool ownHost(std::string_view host, std::uint16_t port);
// Whether an Origin header is the station's own page.
bool ownOrigin(std::string_view origin, std::uint16_t port);
// The media type of a Content-Type header, lowercase and without its parameters.
std::string mediaType(std::string_view contentType);

// The refusal of a request, or nothing when it may be served; the request's session is set
// when it shows one.
std::optional<Refusal> screen(Request& head, const Guard& guard);

}  // namespace station

#endif  // TQ4715_STATION_GUARDS_H
