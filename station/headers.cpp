// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/headers.h"

#include <string>

namespace station {

void addSecurityHeaders(Response& response) {
  for (const auto& [name, value] : securityHeaders) {
    response.headers.emplace_back(std::string(name), std::string(value));
  }
}

}  // namespace station
