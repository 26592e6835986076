// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The one way the station writes a JSON body: one line, and a byte that is not UTF-8 (a
// host's text, a device's answer) replaced rather than ending the response with an exception.
#ifndef TQ4715_STATION_JSON_TEXT_H
#define TQ4715_STATION_JSON_TEXT_H

#include <nlohmann/json.hpp>
#include <string>

namespace station {

inline std::string jsonText(const nlohmann::json& object) {
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace station

#endif  // TQ4715_STATION_JSON_TEXT_H
