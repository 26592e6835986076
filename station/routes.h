// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What the station answers: the token's exchange for a session, the page's files, and the
// JSON API (docs/station.md), every request screened by the guards first.
#ifndef TQ4715_STATION_ROUTES_H
#define TQ4715_STATION_ROUTES_H

#include <functional>
#include <string>

#include "station/guards.h"
#include "station/http.h"
#include "station/picker.h"
#include "station/sessions.h"

namespace station {

struct Station {
  Guard guard;
  Reader& reader;
  Sessions& sessions;
  std::string settings;  // where the page's choice of a reader is remembered
  // Called when an address's token has been exchanged (--open's file is then removed).
  std::function<void()> opened;
};

Routes routesOf(Station& station);

}  // namespace station

#endif  // TQ4715_STATION_ROUTES_H
