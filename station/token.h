// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's secret: a random 128-bit token that the first visit gives in the address,
// exchanged at once for a cookie the page's script cannot read, so that only the browser the
// user opened the address in may drive the device.
#ifndef TQ4715_STATION_TOKEN_H
#define TQ4715_STATION_TOKEN_H

#include <string>
#include <string_view>

namespace station {

inline constexpr std::string_view cookieName = "tq4715-station";

// 32 lowercase hex digits from the system's random source.
std::string newToken();

// Whether two texts are equal, in a time that does not tell where they differ.
bool sameSecret(std::string_view a, std::string_view b);

// The value of cookie `name` in a Cookie header ("a=1; b=2"), or "" when it has none.
std::string_view cookieValue(std::string_view header, std::string_view name);

// The value of parameter `name` in a query ("token=...&x=1"), or "" when it has none. No
// percent-decoding: the station's own values are hex digits and words.
std::string_view queryValue(std::string_view query, std::string_view name);

// The Set-Cookie header that hands the token over: HttpOnly, SameSite=Strict, for every path.
std::string sessionCookie(std::string_view token);

}  // namespace station

#endif  // TQ4715_STATION_TOKEN_H
