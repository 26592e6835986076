// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The station's secrets: random 128-bit tokens, compared in constant time, and the query of
// the address that brings one.
#ifndef TQ4715_STATION_TOKEN_H
#define TQ4715_STATION_TOKEN_H

#include <string>
#include <string_view>

namespace station {

// 32 lowercase hex digits from the system's random source.
std::string newToken();

// Whether two texts are equal, in a time that does not tell where they differ.
bool sameSecret(std::string_view a, std::string_view b);

// The value of parameter `name` in a query ("token=...&x=1"), or "" when it has none. No
// percent-decoding: the station's own values are hex digits and words.
std::string_view queryValue(std::string_view query, std::string_view name);

}  // namespace station

#endif  // TQ4715_STATION_TOKEN_H
