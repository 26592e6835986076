// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// How msf-conform quotes a host's own words in its reports: whatever could be card data
// masked, the card the kit serves in any spelling a host may give it, and bytes that are not
// readable text shown as \xNN.
#include <gtest/gtest.h>

#include <string>

#include "conform/host_output.h"
#include "conform/host_text.h"

namespace {

// The card the kit serves in these cases: its tracks and the texts it asks a host to write.
const conform::CardData card = {"0260016759318", "27182818284590", "5551234", "9090"};

constexpr std::size_t most = 200;

struct Case {
  const char* what;
  std::string said;
  std::string quoted;
};

// clang-format off
const Case cases[] = {
    {"a result code stays", "conform_host: read 2: result -4", "conform_host: read 2: result -4"},
    {"a count in words stays", "read 2: ok (36 bytes), 1 try", "read 2: ok (36 bytes), 1 try"},
    {"a track's text is masked", "bad card 4417123456789113=2512",
     "bad card 0000000000000000=0000"},
    {"spaced digits are masked", "got 8 8 0 2 1 2 3 4 back", "got 0 0 0 0 0 0 0 0 back"},
    {"hex pairs are masked", "wrote 38 38 30 32 39", "wrote 00 00 00 00 00"},
    {"valid UTF-8 stays", "Ger\xc3\xa4t nicht bereit", "Ger\xc3\xa4t nicht bereit"},
    {"an 8-bit encoding shows as bytes", "Ger\xe4t nicht bereit", "Ger\\xe4t nicht bereit"},
    {"a control byte shows as a byte", "\x1b[31mred\r", "\\x1b[31mred\\x0d"},
    // The card's track 2 spelt apart, as hosts print it.
    {"a comma and a space", "0, 2, 6, 0, 0, 1, 6, 7, 5, 9, 3, 1, 8",
     "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0"},
    {"two spaces", "read 0  2  6  0  0  1  6  7", "read 0  0  0  0  0  0  0  0"},
    {"hex with a prefix", "0x30, 0x32, 0x36, 0x30, 0x30", "0X00, 0X00, 0X00, 0X00, 0X00"},
    {"decimal bytes", "[48, 50, 54, 48, 48, 49]", "[00, 00, 00, 00, 00, 00]"},
    {"a bar", "0|2|6|0|0|1|6|7", "0|0|0|0|0|0|0|0"},
    {"a plus", "0+2+6+0+0+1", "0+0+0+0+0+0"},
    {"octal escapes", "\\060\\062\\066\\060\\060", "\\000\\000\\000\\000\\000"},
    {"URL encoding", "t=%30%32%36%30%30%31", "t=%00%00%00%00%00%00"},
    {"no-break spaces", "0\xc2\xa0" "2\xc2\xa0" "6\xc2\xa0" "0\xc2\xa0" "0",
     "0\xc2\xa0" "0\xc2\xa0" "0\xc2\xa0" "0\xc2\xa0" "0"},
    {"tabs", "0\t2\t6\t0\t0", "0\\x090\\x090\\x090\\x090"},
    {"line breaks", "0\n2\n6\n0\n0", "0\\x0a0\\x0a0\\x0a0\\x0a0"},
    {"groups of three, two spaces apart", "026  001  675  931  8", "000  000  000  000  0"},
    {"fullwidth digits", "\xef\xbc\x90\xef\xbc\x92\xef\xbc\x96\xef\xbc\x90\xef\xbc\x90", "00000"},
    {"JSON escapes", "\\u0030\\u0032\\u0036\\u0030", "\\X0000\\X0000\\X0000\\X0000"},
    {"HTML entities", "&#48;&#50;&#54;&#48;", "&#00;&#00;&#00;&#00;"},
    {"hex with a suffix", "30h 32h 36h 30h", "00X 00X 00X 00X"},
    {"base64", "card MDI2MDAxNjc1OTMxOA== read", "card XXX0XXXXXXX0XXXXXX== read"},
    {"base64 of more than the card", "Y2FyZD0wMjYwMDE2NzU5MzE4Ow==", "Y2FyZD0XXXXXXXX0XXX0XXX0Ow=="},
    {"base64 at an offset", "eDAyNjAwMTY3NTkzMTg=", "eXXXXXXXXXX0XXXXXXX="},
    {"base64 of a text to write", "wrote OTA5MA==", "wrote XXX0XX=="},
    {"base64 of other words stays", "dGhlIGNhcmQgd2FzIHJlYWQgZmluZQ==",
     "dGhlIGNhcmQgd2FzIHJlYWQgZmluZQ=="},
};
// clang-format on

TEST(ConformHostText, QuotedAsTheReportsShowIt) {
  for (const Case& each : cases) {
    EXPECT_EQ(conform::quotedHostText(each.said, card, most), each.quoted) << each.what;
  }
}

// A long text is cut after whole characters, the cut marked.
TEST(ConformHostText, CutAfterWholeCharacters) {
  EXPECT_EQ(conform::quotedHostText("Ger\xc3\xa4t", card, 4), "Ger...");
  EXPECT_EQ(conform::quotedHostText("a\x01"
                                    "b",
                                    card, 4),
            "a...");
  EXPECT_EQ(conform::quotedHostText(std::string(5000, 'x'), card, 10), "xxxxxxxxxx...");
}

// The kit's own words keep their numbers; only the card's data goes.
TEST(ConformHostText, KitsWordsKeepTheirNumbers) {
  EXPECT_EQ(conform::maskedCardData("process 48213 (sleep) after 5.03 s", card),
            "process 48213 (sleep) after 5.03 s");
  EXPECT_EQ(conform::maskedCardData("read 2: exit 1: 0 2 6 0 0 1", card),
            "read 2: exit 1: 0 0 0 0 0 0");
}

// What a host prints is kept whole up to the bound; beyond it, its head and its tail, and the
// whole count.
TEST(ConformHostOutput, WholeUpToTheBoundThenHeadAndTail) {
  conform::KeptOutput whole;
  const std::string chunk(4096, 'a');
  for (std::size_t total = 0; total + chunk.size() <= conform::mostPrinted; total += chunk.size()) {
    whole.add(chunk);
  }
  whole.add("end");
  EXPECT_FALSE(whole.tooMuch());
  EXPECT_EQ(whole.text().size(), whole.total());
  EXPECT_TRUE(whole.text().ends_with("aend"));

  conform::KeptOutput beyond;
  beyond.add("head");
  for (int round = 0; round < 1000; ++round) {
    beyond.add(std::string(3000, static_cast<char>('0' + round % 10)));
  }
  beyond.add("tail");
  EXPECT_TRUE(beyond.tooMuch());
  EXPECT_EQ(beyond.total(), 3'000'008U);
  const std::string kept = beyond.text();
  EXPECT_EQ(kept.size(), conform::mostPrinted);
  EXPECT_TRUE(kept.starts_with("head0000")) << kept.substr(0, 10);
  EXPECT_TRUE(kept.ends_with("9999tail")) << kept.substr(kept.size() - 10);
}

}  // namespace
