// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// How msf-conform quotes a host's own words in its reports: whatever could be card data
// masked, and bytes that are not readable text shown as \xNN.
#include <gtest/gtest.h>

#include <string>

#include "conform/host_text.h"

namespace {

struct Case {
  const char* what;
  std::string said;
  std::string quoted;
};

const Case cases[] = {
    {"a result code stays", "conform_host: read 2: result -4", "conform_host: read 2: result -4"},
    {"a track's text is masked", "bad card 4417123456789113=2512",
     "bad card 0000000000000000=0000"},
    {"spaced digits are masked", "got 8 8 0 2 1 2 3 4 back", "got 0 0 0 0 0 0 0 0 back"},
    {"hex pairs are masked", "wrote 38 38 30 32 39", "wrote 00 00 00 00 00"},
    {"valid UTF-8 stays", "Ger\xc3\xa4t nicht bereit", "Ger\xc3\xa4t nicht bereit"},
    {"an 8-bit encoding shows as bytes", "Ger\xe4t nicht bereit", "Ger\\xe4t nicht bereit"},
    {"a control byte shows as a byte", "\x1b[31mred\r", "\\x1b[31mred\\x0d"},
};

TEST(ConformHostText, QuotedAsTheReportsShowIt) {
  for (const Case& each : cases) {
    EXPECT_EQ(conform::quotedHostText(each.said), each.quoted) << each.what;
  }
}

}  // namespace
