// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "session/results.h"

#include "cli/counted.h"

namespace session {
namespace {

// Turns a result code of the plug-in into words and an exit status. describe and codeName both
// take every code from 0 up as success, then search the same table, so a code added there becomes
// known to both.
struct Failure {
  std::int16_t code;
  const char* name;
  const char* meaning;
};

// The host's own table of the plug-in's documented codes.
constexpr Failure failures[] = {
    {-1, "errUnavailable", "the channel is not available"},
    {-2, "errNoAnswer", "the device did not answer in time"},
    {-3, "errOverflow", "the card holds more data than the 200-byte buffer"},
    {-4, "errReadFailed", "the device could not read the card"},
    {-5, "errNoSeparator", "both tracks were asked for but the text has no \"|\""},
    {-6, "errWriteFailed", "the device could not write the card"},
};

// A failure exits with this minus its code, so -1 gives 11 and -6 gives 16. Codes down to -8 would
// stay clear of exitUnknownCode, which -9 would reach.
constexpr int firstFailureExit = 10;

}  // namespace

Outcome describe(std::int16_t code, bool reading, const std::string& cause) {
  const std::string number = " (" + std::to_string(code) + "): ";
  if (code >= 0) {
    return {
        "ok" + number +
            (reading ? cli::counted(static_cast<std::size_t>(code), "byte") + " read" : "written"),
        exitOk};
  }
  for (const Failure& failure : failures) {
    if (failure.code == code) {
      return {failure.name + number + (cause.empty() ? failure.meaning : cause),
              firstFailureExit - code};
    }
  }
  // The formula is not applied to a code outside the table, since its status could fall on that of
  // another outcome.
  return {"unknown" + number + "not a code this host knows", exitUnknownCode};
}

std::string codeName(std::int16_t code) {
  if (code >= 0) {
    return "ok";
  }
  for (const Failure& failure : failures) {
    if (failure.code == code) {
      return failure.name;
    }
  }
  return "unknown";
}

}  // namespace session
