// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What every request must show before the station serves it, checked on its headers alone:
// the station's own Host (a page of another site that a rebinding DNS name points at the
// loopback shows its own), no other Origin, the session's cookie, and for a POST a type of
// body that no cross-site form can send.
#ifndef TQ4715_STATION_GUARDS_H
#define TQ4715_STATION_GUARDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "station/http.h"

namespace station {

struct Refusal {
  int status;  // 401, 403, 405 or 415
  std::string reason;
};

struct Guard {
  std::uint16_t port = 0;
  std::string token;
};

// The only path that takes the token, in its query, to set the cookie.
inline constexpr std::string_view entryPath = "/";
// The one POST whose body is a file rather than JSON.
inline constexpr std::string_view filePath = "/api/batch";

// Whether the Host header names the station: 127.0.0.1:N or localhost:N.
bool ownHost(std::string_view host, std::uint16_t port);
// Whether an Origin header is the station's own page.
bool ownOrigin(std::string_view origin, std::uint16_t port);
// The media type of a Content-Type header, lowercase and without its parameters.
std::string mediaType(std::string_view contentType);

// The refusal of a request, or nothing when it may be served. A request for the entry path
// with the right token in its query passes without the cookie, to be given it.
std::optional<Refusal> screen(const Request& head, const Guard& guard);

// Whether the request brings the token in its query, rightly.
bool bringsToken(const Request& head, const Guard& guard);

}  // namespace station

#endif  // TQ4715_STATION_GUARDS_H
