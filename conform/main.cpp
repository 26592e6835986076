// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-conform: grades a host program against the duties of a real port. The baseline runs
// first; when it fails, the other rows are not run. Each check runs in a process of its own.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "cli/requested.h"
#include "conform/check.h"
#include "conform/evidence.h"
#include "conform/isolated.h"
#include "conform/options.h"
#include "conform/report.h"
#include "conform/setup.h"

namespace {

using conform::Row;
using conform::Verdict;

// Runs the chosen checks in the order of conform::checks() and turns their rows into a table,
// optional reports and an exit status. run settles the command line first, so that a fault it
// finds there ends with exitUsage before a scratch folder is made or a host started. The rows
// gather in one vector, which checkedRow reads back, so its verdict covers just the checks placed
// before it. A failed baseline turns later checks into notRun rows, and a stop signal, passed on
// through stopSignal, ends the loop and suppresses the reports.
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitBaseline = 3;
constexpr int exitSignal = 128;  // and the signal's number

// The signal that stops the run: the check running now ends, and so does the run.
volatile std::sig_atomic_t stopSignal = 0;

// The number is stored before the check is stopped, so that the loop in run finds it set as soon
// as runIsolated returns.
void onStop(int number) {
  stopSignal = number;
  conform::stopCheck();
}

void say(const std::string& text) { std::fprintf(stderr, "msf-conform: %s\n", text.c_str()); }

// A warn, skip or notRun row does not count as failed, so it neither blocks the rows after a
// baseline nor changes the exit status.
bool failed(Verdict verdict) { return verdict == Verdict::fail || verdict == Verdict::timeout; }

// The checks to run, by id; false with error for an id that is none.
bool selected(const conform::Options& options, const std::vector<std::string>& rerun,
              std::set<std::string>& ids, std::map<std::string, std::string>& skips,
              std::string& error) {
  if (!options.rerunFailed.empty() && !options.only.empty()) {
    error = "--rerun-failed runs the rows that failed in its report: give it or --only, not both";
    return false;
  }
  std::vector<std::string> wanted = options.only;
  wanted.insert(wanted.end(), rerun.begin(), rerun.end());
  for (const std::string& id : wanted) {
    if (conform::checkNamed(id) == nullptr) {
      error = "--only: no check is named \"" + id + "\"";
      return false;
    }
    ids.insert(id);
  }
  for (const std::string& skip : options.skip) {
    const std::size_t equals = skip.find('=');
    // Both "slow" and "slow=" are refused, as neither gives a reason. Only the first "=" splits,
    // so "slow=a=b" skips slow with the reason "a=b".
    if (equals == std::string::npos || equals + 1 == skip.size()) {
      error = "--skip " + skip + ": give ID=REASON; the reason is reported";
      return false;
    }
    const std::string id = skip.substr(0, equals);
    const conform::Check* check = conform::checkNamed(id);
    if (check == nullptr) {
      error = "--skip: no check is named \"" + id + "\"";
      return false;
    }
    if (check->baseline) {
      error = "--skip " + id + ": the baseline always runs; it cannot be skipped";
      return false;
    }
    // When one id is skipped twice, the later reason replaces the earlier.
    skips[id] = skip.substr(equals + 1);
  }
  return true;
}

// The checked module's first report during any row fails the `checked` row.
Row checkedRow(const conform::Check& check, const std::vector<Row>& rows, bool named) {
  Row row = conform::rowOf(check);
  if (!named) {
    row.verdict = Verdict::skip;
    row.evidence = "the templates do not name @MODULE@";
    return row;
  }
  int ran = 0;
  for (const Row& other : rows) {
    // Rows that were skipped or not run are left out of the count, so the pass text claims no more
    // than was tried: five rows with one skipped and one not run give 3.
    ran += other.verdict == Verdict::skip || other.verdict == Verdict::notRun ? 0 : 1;
    if (!other.faults.empty()) {
      row.verdict = Verdict::fail;
      row.evidence = other.id + ": " + other.faults.front();
      return row;
    }
  }
  row.verdict = Verdict::pass;
  row.evidence = "the checked module reported no fault in the " + std::to_string(ran) + " rows run";
  return row;
}

// Why a report cannot be written to path, found before the run: "" when it can.
std::string unwritable(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) {
    return path + " is a folder";
  }
  if (std::filesystem::exists(status)) {
    return access(path.c_str(), W_OK) == 0 ? "" : "cannot write " + path;
  }
  // A bare name such as "report.json" has an empty parent path, which stands for the current
  // folder.
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) {
    folder = ".";
  }
  // Creating a file takes both write and search permission on its folder, hence the two bits.
  if (!std::filesystem::is_directory(folder, error) || access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot write " + path + ": its folder " + folder.string() +
           " is not there or not writable";
  }
  return "";
}

// The command line's faults that only show together: templates that leave out what they must
// name, reports that cannot be written. "" when there are none.
std::string setupFault(const conform::Options& options) {
  const bool wine = !options.wineCom.empty();
  for (const auto& [option, pattern, write] :
       {std::tuple{"--read", &options.read, false}, std::tuple{"--write", &options.write, true},
        std::tuple{"--other-read", &options.otherRead, false}}) {
    // An empty pattern means that the option was not given, so there is nothing to check.
    if (pattern->empty()) {
      continue;
    }
    if (const std::string missing = conform::missingNames(*pattern, write, wine);
        !missing.empty()) {
      return std::string(option) + ": the template names no " + missing +
             ", so the host cannot be told what to do";
    }
  }
  for (const auto& [option, path] :
       {std::pair{"--json", &options.json}, std::pair{"--junit", &options.junit}}) {
    if (path->empty()) {
      continue;
    }
    if (const std::string fault = unwritable(*path); !fault.empty()) {
      return std::string(option) + ": " + fault;
    }
  }
  std::error_code error;
  // The files may not exist yet, and one file can be spelled in several ways. Made absolute and
  // then canonical, "out.xml" and "./out.xml" compare equal; without this the JUnit report would
  // overwrite the JSON one.
  if (!options.json.empty() && !options.junit.empty() &&
      std::filesystem::weakly_canonical(std::filesystem::absolute(options.json, error), error) ==
          std::filesystem::weakly_canonical(std::filesystem::absolute(options.junit, error),
                                            error)) {
    return "--json and --junit name one file: give each its own";
  }
  return "";
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing before the test matters: buffered text may reach the disk only here, so a full disk
  // would go unnoticed if the stream were tested earlier.
  out.close();
  if (!out) {
    say("cannot write " + path);
    return false;
  }
  return true;
}

int run(int argc, char** argv) {
  CLI::App app{"Grades a host program of the Tq4715 plug-in against the duties of a real port.",
               "msf-conform"};
  conform::Options options;
  conform::addOptions(app, options);
  // A status of 0 or more ends the program with it; a negative one means that the run goes on.
  if (const int status = cli::parseOrExit(app, argc, argv, "msf-conform"); status >= 0) {
    return status;
  }
  conform::Earlier earlier;
  std::string error;
  // The earlier report is read before anything is selected, because its failed ids join those to
  // run and its seed may be used below.
  if (!options.rerunFailed.empty() && !conform::readEarlier(options.rerunFailed, earlier, error)) {
    say("--rerun-failed: " + error);
    return exitUsage;
  }
  std::set<std::string> ids;
  std::map<std::string, std::string> skips;
  if (!selected(options, earlier.failed, ids, skips, error)) {
    say(error);
    return exitUsage;
  }
  if (const std::string fault = setupFault(options); !fault.empty()) {
    say(fault);
    return exitUsage;
  }
  if (options.watchdogSeconds <= 0) {
    say("--watchdog: give a number of seconds above 0");
    return exitUsage;
  }
  conform::Setup setup;
  setup.readTemplate = options.read;
  setup.writeTemplate = options.write;
  setup.otherReadTemplate = options.otherRead;
  setup.wineCom = options.wineCom;
  setup.module = options.module;
  setup.evidenceDir = options.evidence;
  setup.outputCheck = !options.noOutputCheck;
  // Fractions of a second are kept down to the millisecond and the rest is cut off: 1.5 becomes
  // 1500 ms.
  setup.watchdog =
      std::chrono::milliseconds(static_cast<long long>(options.watchdogSeconds * 1000));
  setup.swipeDelay =
      std::chrono::milliseconds(static_cast<long long>(options.swipeDelaySeconds * 1000));
  setup.repeat = options.repeat;
  // A seed on the command line wins, then the one of the earlier report, so that a rerun repeats
  // its choices. Otherwise a random one is drawn, masked to 0 to 2147483647. It has to be settled
  // before chooseCards is given the setup.
  setup.seed = options.seed ? *options.seed
                            : (!options.rerunFailed.empty() ? earlier.seed
                                                            : std::random_device{}() & 0x7fffffffU);
  conform::chooseCards(setup);
  const bool named = conform::usesModule(setup.readTemplate) ||
                     conform::usesModule(setup.writeTemplate) ||
                     conform::usesModule(setup.otherReadTemplate);
  if (named && access(setup.module.c_str(), R_OK) != 0) {
    say("the templates name @MODULE@, but there is no checked module at " + setup.module +
        " (--checked-module names it)");
    return exitUsage;
  }
  if (!setup.wineCom.empty() && std::getenv("WINEPREFIX") == nullptr) {
    say("--wine-com needs WINEPREFIX set to the Wine prefix whose COM port it maps");
    return exitUsage;
  }
  // An empty set means that no check was singled out, so all of them run. Otherwise the baseline
  // checks still join the chosen ones, because the other rows depend on their verdict.
  const bool every = ids.empty();
  const auto runs = [&](const conform::Check& check) {
    return every || check.baseline || ids.contains(check.id);
  };
  if (!setup.evidenceDir.empty()) {
    std::vector<std::string> kept;
    for (const conform::Check& check : conform::checks()) {
      if (runs(check) && check.run != nullptr && !skips.contains(check.id)) {
        kept.emplace_back(check.id);
      }
    }
    if (const std::string refusal = conform::prepareEvidence(setup.evidenceDir, kept);
        !refusal.empty()) {
      say("--evidence: " + refusal);
      return exitUsage;
    }
  }
  // The scratch folder, in TMPDIR as other programs make theirs; removed also when a signal
  // stops the run.
  const char* temporary = std::getenv("TMPDIR");
  std::string scratch =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
      "/msf-conform-XXXXXX";
  // mkdtemp replaces the X's in place, so scratch holds the real folder name afterwards.
  if (mkdtemp(scratch.data()) == nullptr) {
    say("cannot make a scratch folder in " + scratch.substr(0, scratch.rfind('/')));
    return exitFailed;
  }
  setup.scratch = scratch;
  // Writing to a pipe whose reader has gone then fails with an error instead of ending the
  // program.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  // The handlers are set once the scratch folder exists, so that a signal leads to its removal
  // below rather than to the default sudden end. No SA_RESTART is set, so a blocking wait can be
  // interrupted by the signal.
  stop.sa_handler = onStop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);

  std::vector<Row> rows;
  std::string baselineFault;
  for (const conform::Check& check : conform::checks()) {
    if (!runs(check)) {
      continue;
    }
    // This row is derived from the rows so far instead of running a process, and it is judged even
    // after a failed baseline.
    if (check.id == conform::checkedId) {
      rows.push_back(checkedRow(check, rows, named));
    } else if (const auto skip = skips.find(check.id); skip != skips.end()) {
      // The skip is looked up before the baseline's fault, so a skipped check keeps its own reason
      // in the report even when the baseline failed.
      rows.push_back(conform::rowOf(check, Verdict::skip, skip->second));
    } else if (!baselineFault.empty()) {
      rows.push_back(
          conform::rowOf(check, Verdict::notRun, "the baseline failed: " + baselineFault));
    } else {
      rows.push_back(conform::runIsolated(check, setup));
    }
    // Tested before the row is judged: a check cut short by the signal may look failed, and its
    // row is never reported.
    if (stopSignal != 0) {
      break;
    }
    if (check.baseline && failed(rows.back().verdict)) {
      // Once this is set, later checks that would run get notRun, which failed() does not count,
      // so the first failed baseline stays the one named.
      baselineFault = check.id;
    }
  }
  std::filesystem::remove_all(setup.scratch);
  if (stopSignal != 0) {
    say(std::string(stopSignal == SIGINT ? "SIGINT" : "SIGTERM") +
        " stopped the run before its end: no report");
    // SIGINT is 2 and SIGTERM is 15, so this gives 130 or 143.
    return exitSignal + stopSignal;
  }

  conform::printTable(std::cout, rows, setup);
  std::cout.flush();
  bool written = true;
  if (!options.json.empty()) {
    // writeFile stands on the left of && so that it is called whatever happened before; an earlier
    // failure stays recorded in written.
    written = writeFile(options.json, conform::jsonReport(rows, setup)) && written;
  }
  if (!options.junit.empty()) {
    written = writeFile(options.junit, conform::junitReport(rows, setup)) && written;
  }
  // The baseline's status takes precedence over exitFailed, also when a report could not be
  // written.
  if (!baselineFault.empty()) {
    return exitBaseline;
  }
  for (const Row& row : rows) {
    if (failed(row.verdict)) {
      return exitFailed;
    }
  }
  return written ? exitOk : exitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // An exception that escapes run, for instance from a filesystem call without an error code,
  // becomes a message and exitFailed instead of an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    say(error.what());
    return exitFailed;
  }
}
