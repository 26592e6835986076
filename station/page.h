// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The page's files, built into the program from station/page/ (cmake/Embed.cmake), so that the
// station serves nothing from the disk and needs nothing from elsewhere.
#ifndef TQ4715_STATION_PAGE_H
#define TQ4715_STATION_PAGE_H

#include <string_view>

namespace station {

struct PageFile {
  std::string_view path;  // "/station.js"; the page itself is "/"
  std::string_view type;  // its Content-Type
  std::string_view bytes;
};

// The file served at path, or null.
const PageFile* pageFile(std::string_view path);

}  // namespace station

#endif  // TQ4715_STATION_PAGE_H
