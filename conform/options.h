// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-conform's command line.
#ifndef TQ4715_CONFORM_OPTIONS_H
#define TQ4715_CONFORM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace conform {

struct Options {
  std::string read;
  std::string write;
  std::string otherRead;  // a second host for the exclusive row
  std::string wineCom;
  std::string module;  // the checked module; beside the program unless given
  double watchdogSeconds = 60;
  double swipeDelaySeconds = 5;
  bool noOutputCheck = false;
  std::string json;
  std::string junit;
  std::string evidence;
  std::vector<std::string> only;
  std::vector<std::string> skip;  // ID=REASON
  int repeat = 3;
  std::optional<std::uint64_t> seed;
  std::string rerunFailed;
};

void addOptions(CLI::App& app, Options& options);

// The checked module beside this program, or where an install puts it.
std::string defaultCheckedModule();

}  // namespace conform

#endif  // TQ4715_CONFORM_OPTIONS_H
