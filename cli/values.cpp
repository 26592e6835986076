// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "cli/values.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace cli {
namespace {

// Reads option values as text and refuses unsuitable ones before CLI11 converts them. wholeNumber
// and decimalNumber give nullopt for text outside their grammar, and the numeric validators turn
// that, or a value out of bounds, into a message. An empty string returned from a validator means
// the value is accepted. The lambdas capture their bounds and wording by value, since they run
// after the function that built them has returned.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value as typed, in quotes, for a refusal.
std::string asTyped(const std::string& text) { return "\"" + text + "\""; }

std::string listed(const std::vector<int>& values) {
  std::string list;
  for (const int value : values) {
    list += (list.empty() ? "" : ", ") + std::to_string(value);
  }
  return list;
}

// Seconds as a person writes them: 86400, 0.001.
std::string shown(double seconds) {
  // %g keeps six significant digits, so 86400 shows in full but 1234567 would show as 1.23457e+06.
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  // all_of is true for empty text, hence the separate test. The digit test also stops a leading
  // minus, which from_chars would accept.
  if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit)) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Digits alone can still overflow: 9223372036854775808 is one past the largest value and gives
  // nullopt.
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> decimalNumber(std::string_view text) {
  const auto digits = std::count_if(text.begin(), text.end(), isDigit);
  const auto points = std::count(text.begin(), text.end(), '.');
  // The counts add up to the length only when nothing else is present: "2.5" gives 2 + 1 = 3,
  // while "1e3" gives 2 + 0 against a length of 3.
  if (digits == 0 || points > 1 || static_cast<std::size_t>(digits + points) != text.size()) {
    return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

CLI::Validator wholeNumberOf(const std::string& units, std::int64_t min, std::int64_t max) {
  const std::string accepted = "a whole number " + (units.empty() ? "" : "of " + units + " ") +
                               "from " + std::to_string(min) + " to " + std::to_string(max);
  return {[min, max, accepted](std::string& text) {
            const std::optional<std::int64_t> value = wholeNumber(text);
            if (!value || *value < min || *value > max) {
              return asTyped(text) + " is not " + accepted;
            }
            text = std::to_string(*value);  // without leading zeros, which CLI11 reads as octal
            return std::string();
          },
          ""};
}

CLI::Validator oneOf(const std::vector<int>& values) {
  const std::string accepted = "one of " + listed(values);
  return {[values, accepted](std::string& text) {
            const std::optional<std::int64_t> value = wholeNumber(text);
            // The comparison is made in 64 bits, so 4294968496 (2^32 + 1200) does not pass for
            // 1200.
            if (!value || std::find(values.begin(), values.end(), *value) == values.end()) {
              return asTyped(text) + " is not " + accepted;
            }
            text = std::to_string(*value);
            return std::string();
          },
          ""};
}

namespace {

// Seconds from shortestSeconds to most, and 0 too when `none`.
CLI::Validator secondsUpTo(double most, bool none) {
  const std::string accepted = "a number of seconds from " + shown(shortestSeconds) + " to " +
                               shown(most) + " (such as 30 or 2.5)" +
                               (none ? ", or 0 for none" : "");
  return {[most, none, accepted](std::string& text) {
            const std::optional<double> value = decimalNumber(text);
            // Zero skips the lower bound only when `none` is set; 0.0005 is refused either way.
            if (!value || *value > most || ((*value != 0 || !none) && *value < shortestSeconds)) {
              return asTyped(text) + " is not " + accepted;
            }
            return std::string();  // plain decimal: CLI11's strtold reads it as it stands
          },
          ""};
}

}  // namespace

CLI::Validator secondsOrNone(double most) { return secondsUpTo(most, true); }

CLI::Validator seconds(double most) { return secondsUpTo(most, false); }

CLI::Validator rate() {
  return {[](std::string& text) {
            const std::optional<double> value = decimalNumber(text);
            // No lower bound is needed, because decimalNumber takes no sign.
            if (!value || *value > 1) {
              return asTyped(text) + " is not a rate from 0 to 1 (such as 0.3)";
            }
            return std::string();
          },
          ""};
}

CLI::Validator notEmpty(const std::string& what) {
  return {[what](std::string& text) {
            return text.empty() ? "the value is empty: give " + what : std::string();
          },
          ""};
}

}  // namespace cli
