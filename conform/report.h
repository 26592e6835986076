// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The report of a run: a table for people, JSON and JUnit XML for CI, and the failed rows of
// an earlier JSON report for --rerun-failed.
#ifndef TQ4715_CONFORM_REPORT_H
#define TQ4715_CONFORM_REPORT_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "conform/check.h"
#include "conform/setup.h"

namespace conform {

// How many rows have each verdict, by its name.
std::map<std::string, int> counts(const std::vector<Row>& rows);

void printTable(std::ostream& out, const std::vector<Row>& rows, const Setup& setup);
std::string jsonReport(const std::vector<Row>& rows, const Setup& setup);
std::string junitReport(const std::vector<Row>& rows, const Setup& setup);

// An earlier JSON report: the ids of its failed and timed-out rows, and its seed.
struct Earlier {
  std::vector<std::string> failed;
  std::uint64_t seed = 0;
};
// False with error saying why when the file is not such a report.
bool readEarlier(const std::string& path, Earlier& earlier, std::string& error);

}  // namespace conform

#endif  // TQ4715_CONFORM_REPORT_H
