// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The values a person types on the command lines of msf-host and msf-emulator, read as they
// are meant: numbers in plain decimal, and paths and texts that are not empty.
//
// CLI11 (2.1) converts numbers as strtoll with base 0 and strtold do, so "0500" would be
// octal, "0x10" hex, and "1e3", "nan" or "inf" numbers; its Range and IsMember refuse with
// messages that do not say what is accepted ("Value 1e3 not in range 1 to 100000"). So each
// option's value goes through one of these CLI11 transforms first: it reads the text itself,
// refuses it with a message that quotes it and says what is accepted (CLI11 puts the option's
// name in front: `--baud: "abc" is not one of 1200, ...`), and hands CLI11's conversion a
// spelling that it reads as the same number.
#ifndef TQ4715_CLI_VALUES_H
#define TQ4715_CLI_VALUES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class Validator;
}

namespace cli {

// Decimal digits alone: "0500" is 500. No sign, space, hex or exponent; nullopt also beyond
// what 64 bits hold.
std::optional<std::int64_t> wholeNumber(std::string_view text);

// A finite decimal number: digits with at most one ".", at least one digit ("30", "2.5",
// ".5"). No sign, space, NaN, infinity, hex or exponent.
std::optional<double> decimalNumber(std::string_view text);

// A whole number of `units` from min to max:
// `"1e3" is not a whole number of milliseconds from 1 to 100000`; with no units, `"-1" is not
// a whole number from 0 to 4294967295`.
CLI::Validator wholeNumberOf(const std::string& units, std::int64_t min, std::int64_t max);

// One of the values, as a whole number: `"abc" is not one of 1200, 2400, ..., 230400`.
CLI::Validator oneOf(const std::vector<int>& values);

// Seconds with millisecond resolution, from 0.001 to most, or 0 for none; a value between
// two milliseconds is rounded by the one who takes it.
CLI::Validator secondsOrNone(double most);

// The same without 0: `"0" is not a number of seconds from 0.001 to 3600 (such as 30 or 2.5)`.
CLI::Validator seconds(double most);

// The shortest duration secondsOrNone takes other than 0.
inline constexpr double shortestSeconds = 0.001;

// A share from 0 to 1 in plain decimal: `"1.5" is not a rate from 0 to 1 (such as 0.3)`.
CLI::Validator rate();

// A path or a text that must not be empty: `the value is empty: give <what>`.
CLI::Validator notEmpty(const std::string& what);

}  // namespace cli

#endif  // TQ4715_CLI_VALUES_H
