// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The values both programs' command lines take, through CLI11 as the programs parse them:
// what a typed value becomes, or the whole message that refuses it.
#include "cli/values.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/counted.h"

namespace {

// Runs typed texts through a CLI11 option and compares the value it ends up with, or the whole
// error message, with a row of a table. parsed() sets up a parser with one option for each text,
// and expectAll() walks the rows with the check and the type T that a test picks. A row with an
// empty refusal expects its value; the others expect the message, and their value is ignored. The
// empty-text test calls parsed() directly, because its message is worded differently, and the
// plural test needs no parser.
struct Typed {
  std::string text;
  std::string refusal;  // what follows "--value: "; "" when the value is taken
  double value = 0;     // what the option holds when it is taken
};

// Parses `--value TEXT` with the check on an option of type T: "" and the value, or the
// message.
template <typename T>
std::pair<std::string, T> parsed(const CLI::Validator& check, const std::string& text) {
  // A new parser for each text, so nothing from an earlier parse carries over.
  CLI::App app;
  T value{};
  // The option keeps a reference to value, which must outlive the parse. transform() runs the
  // check before the conversion to T and passes on the text as the check leaves it, so a check may
  // rewrite what was typed.
  app.add_option("--value", value)->transform(check);
  try {
    // Passing the words as a vector keeps "" and " 5" whole, with no splitting at spaces.
    app.parse(std::vector<std::string>{text, "--value"});  // CLI11 takes the words reversed
  } catch (const CLI::ParseError& error) {
    return {error.what(), value};
  }
  return {"", value};
}

// T appears in no parameter, so each call has to name it.
template <typename T>
void expectAll(const CLI::Validator& check, const std::vector<Typed>& cases) {
  for (const Typed& c : cases) {
    const auto [message, value] = parsed<T>(check, c.text);
    if (c.refusal.empty()) {
      EXPECT_EQ(message, "") << '"' << c.text << '"';
      // Typed holds a double, which is exact for the integers used here, up to 4294967295, so the
      // cast loses nothing.
      EXPECT_EQ(value, static_cast<T>(c.value)) << '"' << c.text << '"';
    } else {
      // The message must quote the text just as it was typed, spaces included.
      EXPECT_EQ(message, "--value: \"" + c.text + "\" is not " + c.refusal);
    }
  }
}

// The bounds in this text must match those given to wholeNumberOf() below, since messages are
// compared in full.
const std::string milliseconds = "a whole number of milliseconds from 1 to 100000";

TEST(Values, WholeNumbersAreDecimal) {
  // 0 and 100001 are the nearest values outside the range. The long run of nines does not fit in
  // 64 bits and must get the same message rather than wrap round or be cut to the limit.
  expectAll<int>(cli::wholeNumberOf("milliseconds", 1, 100000),
                 {{"500", "", 500},
                  {"0500", "", 500},  // a leading zero means nothing, not octal
                  {"010", "", 10},
                  {"000001", "", 1},
                  {"100000", "", 100000},
                  {"0", milliseconds},
                  {"100001", milliseconds},
                  {"1e3", milliseconds},
                  {"0x10", milliseconds},
                  {"0X10", milliseconds},
                  {"+5", milliseconds},
                  {"-5", milliseconds},
                  {" 5", milliseconds},
                  {"5 ", milliseconds},
                  {"5.0", milliseconds},
                  {"5ms", milliseconds},
                  {"99999999999999999999999", milliseconds},
                  {"", milliseconds}});
}

TEST(Values, OneOfAList) {
  const std::string rates = "one of 1200, 9600, 230400";
  // 0x2580 is 9600 in hexadecimal, so it is refused for its notation, not its value. "0300" is
  // refused because 300 is not in the list, while "09600" still finds 9600.
  expectAll<int>(cli::oneOf({1200, 9600, 230400}), {{"9600", "", 9600},
                                                    {"09600", "", 9600},
                                                    {"0300", rates},
                                                    {"0x2580", rates},
                                                    {"abc", rates},
                                                    {"9600.0", rates},
                                                    {"-9600", rates},
                                                    {"9601", rates},
                                                    {"", rates}});
}

TEST(Values, SecondsAreFiniteDecimals) {
  const std::string seconds =
      "a number of seconds from 0.001 to 86400 (such as 30 or 2.5), or 0 for none";
  // Zero is taken in any decimal spelling, but what lies between it and 0.001 is refused. "1e-400"
  // would underflow to 0 as a double and so pass for "none" if it were converted first; "1e3" is
  // in range and refused for its exponent alone.
  expectAll<double>(
      cli::secondsOrNone(86400),
      {{"30", "", 30},         {"2.5", "", 2.5},      {".5", "", 0.5},     {"5.", "", 5},
       {"010", "", 10},        {"0", "", 0},          {"0.000", "", 0},    {"0.001", "", 0.001},
       {"0.0015", "", 0.0015}, {"86400", "", 86400},  {"nan", seconds},    {"NAN", seconds},
       {"inf", seconds},       {"infinity", seconds}, {"0x10", seconds},   {"0x1p4", seconds},
       {"1e3", seconds},       {"1e-400", seconds},   {"0.0001", seconds}, {"0.0009", seconds},
       {"86400.001", seconds}, {"-1", seconds},       {"+1", seconds},     {"5s", seconds},
       {" 5", seconds},        {".", seconds},        {"1.2.3", seconds},  {"", seconds}});
}

TEST(Values, RatesAreSharesFromZeroToOne) {
  const std::string share = "a rate from 0 to 1 (such as 0.3)";
  // "1e-1" is 0.1 and within the range, so only its notation can refuse it; "1.01" and "-0.1" are
  // plain decimals that miss the range.
  expectAll<double>(cli::rate(), {{"0", "", 0},
                                  {"0.3", "", 0.3},
                                  {".5", "", 0.5},
                                  {"1", "", 1},
                                  {"1.0", "", 1},
                                  {"1.01", share},
                                  {"-0.1", share},
                                  {"30%", share},
                                  {"1e-1", share},
                                  {"nan", share},
                                  {"", share}});
}

TEST(Values, WholeNumbersWithoutUnits) {
  const std::string seeds = "a whole number from 0 to 4294967295";
  // The upper bound is the largest 32-bit value; one more would wrap to 0 if it were narrowed
  // before the check. With an empty unit, the message drops the "of" phrase.
  expectAll<std::uint32_t>(
      cli::wholeNumberOf("", 0, 4294967295),
      {{"0", "", 0}, {"4294967295", "", 4294967295}, {"4294967296", seeds}, {"-1", seeds}});
}

TEST(Values, EmptyTextIsRefused) {
  const CLI::Validator path = cli::notEmpty("the file to write");
  EXPECT_EQ(parsed<std::string>(path, "").first,
            "--value: the value is empty: give the file to write");
  // A lone space or dash counts as text: nothing is trimmed, and the value arrives unchanged.
  for (const char* text : {"a", " ", "-"}) {
    EXPECT_EQ(parsed<std::string>(path, text), std::make_pair(std::string(), std::string(text)));
  }
}

TEST(Values, CountsInTheSingularAndPlural) {
  // Zero takes the plural; only 1 takes the singular.
  EXPECT_EQ(cli::counted(0, "byte"), "0 bytes");
  EXPECT_EQ(cli::counted(1, "byte"), "1 byte");
  EXPECT_EQ(cli::counted(2, "write"), "2 writes");
}

}  // namespace
