// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The checks, each with its fixed id and the host duty it cites, and the row each one
// gives in the report.
#ifndef TQ4715_CONFORM_CHECK_H
#define TQ4715_CONFORM_CHECK_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace conform {

class Trial;

enum class Verdict : std::uint8_t { pass, fail, warn, skip, notRun, timeout };

const char* verdictName(Verdict verdict);
std::optional<Verdict> verdictNamed(std::string_view name);

// What a check found: its verdict and one line of evidence, card data masked.
struct Outcome {
  Verdict verdict = Verdict::pass;
  std::string evidence;
};

struct Check {
  const char* id;
  const char* duty;    // the integrator's guide's words
  const char* anchor;  // the duty's heading in docs/integrators-guide.md
  bool baseline;       // the setup check: the others are not run when it fails
  Outcome (*run)(Trial& trial);
};

// Every check, in the order they run: the baseline first, `checked` last.
const std::vector<Check>& checks();
const Check* checkNamed(std::string_view id);

// Where a check's anchor is: the integrator's guide, as the reports link it.
inline constexpr const char* guidePage = "docs/integrators-guide.md#";

// The id of the row judged from the checked module's reports rather than run.
inline constexpr std::string_view checkedId = "checked";

struct Row {
  std::string id;
  std::string duty;
  Verdict verdict = Verdict::notRun;
  double seconds = 0;
  std::string evidence;
  std::string capture;              // the evidence capture's path, when kept
  std::vector<std::string> faults;  // what the checked module reported during the row
};

Row rowOf(const Check& check, Verdict verdict = Verdict::notRun, std::string evidence = "");

}  // namespace conform

#endif  // TQ4715_CONFORM_CHECK_H
