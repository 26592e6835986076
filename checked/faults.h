// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The host faults the checked module finds, and their report: one line on standard error
// (and in the log file, when TQ4715_CHECK_LOG names one) for the first fault of each kind in
// the process, "Tq4715-checked: ID: what (transaction N, call M)"; with TQ4715_CHECK=abort
// the process is aborted right after the first.
#ifndef TQ4715_CHECKED_FAULTS_H
#define TQ4715_CHECKED_FAULTS_H

#include <cstdint>
#include <cstdio>

namespace checked {

enum class Fault : std::uint8_t {
  readOverrun,   // the host wrote outside the one-byte read buffer
  readResult,    // read returned more than 1
  writeResult,   // write returned more than the count
  overlap,       // a second transaction through the same record or handle, on another thread
  reentry,       // a channel function called readCard or writeCard
  slotsChanged,  // the record's channel or ops slot changed during a transaction
  slowPurge,     // purge took longer than the limit
  unbounded,     // a transaction ran longer than the limit
};

inline constexpr int faultCount = 8;

// The fault's id as reports name it.
const char* idOf(Fault fault);

// Where a fault was found: the transaction of the process (1 = the first that reached the
// channel) and its channel call (1 = open).
struct Where {
  std::uint32_t transaction;
  std::uint32_t call;
};

// Reports the fault, unless one of its kind was reported before.
void reportFound(Fault fault, Where where, const char* what);

// The same with `what` made from a printf format and its values.
template <class... Values>
void report(Fault fault, Where where, const char* format, Values... values) {
  if constexpr (sizeof...(Values) == 0) {
    reportFound(fault, where, format);
  } else {
    char what[160];
    std::snprintf(what, sizeof what, format, values...);
    reportFound(fault, where, what);
  }
}

}  // namespace checked

#endif  // TQ4715_CHECKED_FAULTS_H
