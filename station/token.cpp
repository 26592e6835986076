// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/token.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
// after windows.h
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace station {
namespace {

// Makes the station's token and reads it back out of requests. newToken writes random bytes as hex
// digits; cookieValue and queryValue share one parser of name=value pairs and differ only in the
// separator; sessionCookie builds the header that carries the token. The values found are views
// into the caller's text, so that text must outlive them.
constexpr std::size_t tokenBytes = 16;

std::array<std::uint8_t, tokenBytes> randomBytes() {
  std::array<std::uint8_t, tokenBytes> bytes{};
#if defined(_WIN32)
  // The system's own generator: MinGW's std::random_device is no documented system source.
  if (BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    throw std::runtime_error("the system gives no random bytes for the token");
  }
#else
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n <= 0) {
      throw std::runtime_error("the system gives no random bytes for the token");
    }
    got += static_cast<std::size_t>(n);
  }
#endif
  return bytes;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// The value of `name` among `separator`-separated name=value pairs.
std::string_view pairValue(std::string_view pairs, char separator, std::string_view name) {
  // Each turn cuts one pair off the front, so the loop ends. In "a=1; b=2", looking for b, the
  // second pair is trimmed to "b=2" and gives "2". The first match wins, and a pair without "=" is
  // passed over.
  while (!pairs.empty()) {
    const std::size_t end = pairs.find(separator);
    const std::string_view pair = trimmed(pairs.substr(0, end));
    pairs = end == std::string_view::npos ? std::string_view() : pairs.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return pair.substr(equals + 1);
    }
  }
  return {};
}

}  // namespace

std::string newToken() {
  constexpr const char* digits = "0123456789abcdef";
  std::string token;
  for (const std::uint8_t byte : randomBytes()) {
    // The high four bits come first: 0xA7 becomes "a7".
    token += digits[byte >> 4U];
    token += digits[byte & 0xFU];
  }
  return token;
}

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  // Differing bits are gathered over the whole length with no early exit, so the time does not
  // depend on where a mismatch lies.
  unsigned difference = 0;
  for (std::size_t at = 0; at < a.size(); ++at) {
    difference |= static_cast<unsigned>(static_cast<unsigned char>(a[at]) ^
                                        static_cast<unsigned char>(b[at]));
  }
  return difference == 0;
}

std::string_view queryValue(std::string_view query, std::string_view name) {
  return pairValue(query, '&', name);
}

}  // namespace station
