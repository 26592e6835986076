// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>

#include "cli/values.h"
#include "session/plugin.h"
#include "tq_version.h"

namespace conform {

// Registers msf-conform's command line with CLI11 and binds each option to a field of Options.
// Nothing is parsed here: CLI11 keeps references to the fields and writes them when the caller
// parses the app, so the Options object must still exist then. A field whose option is not given
// keeps the value it had at registration, which is also what capture_default_str puts in the help.
// The transforms see a value's text before it is converted and stored.
std::string defaultCheckedModule() { return session::modulePath("Tq4715-checked.so"); }

void addOptions(CLI::App& app, Options& options) {
  // These five placeholders are the ones filled() replaces, so a change to either list needs the
  // same change in the other.
  app.footer(
      "A template is run by /bin/sh -c with @PORT@, @TRACK@ (2, 3 or 23), @TEXT@, @MODULE@ (the "
      "checked module) and @COM@ (the --wine-com port) replaced by shell-quoted values.\nExit "
      "status: 0 no row failed or timed out, 1 one did, 2 bad command line, 3 the baseline "
      "failed, 130 or 143 a signal stopped the run.");
  app.set_version_flag("--version", std::string("msf-conform ") + TQ_VERSION);
  // The only required option: a command line without it fails to parse, also with --rerun-failed.
  app.add_option("--read", options.read, "the host's command that reads track @TRACK@ on @PORT@")
      ->required()
      ->transform(cli::notEmpty("the host's read command"))
      ->type_name("TEMPLATE");
  app.add_option("--write", options.write,
                 "the host's command that writes @TEXT@ to track @TRACK@ on @PORT@")
      ->transform(cli::notEmpty("the host's write command"))
      ->type_name("TEMPLATE");
  app.add_option("--other-read", options.otherRead,
                 "another host's read command: exclusive runs it against --read's host")
      ->transform(cli::notEmpty("the other host's read command"))
      ->type_name("TEMPLATE");
  // Giving this also changes the checks: cancel leaves out SIGTERM, and the settings are compared
  // by rate, frame and flow control alone.
  app.add_option("--wine-com", options.wineCom,
                 "map this COM port of WINEPREFIX to each check's port, for @COM@")
      ->transform(cli::notEmpty("a COM port, e.g. COM7"))
      ->type_name("COMn");
  // Set before the option is registered, or capture_default_str would show an empty path in the
  // help.
  options.module = defaultCheckedModule();
  app.add_option("--checked-module", options.module, "the checked module @MODULE@ names")
      ->transform(cli::notEmpty("the checked module's path"))
      ->type_name("PATH")
      ->capture_default_str();
  app.add_option("--watchdog", options.watchdogSeconds, "end a host that runs longer than this")
      ->transform(cli::seconds(3600))
      ->type_name("SECONDS")
      ->capture_default_str();
  app.add_option("--swipe-delay", options.swipeDelaySeconds,
                 "how long after the command the slow swipe's answer comes")
      ->transform(cli::secondsOrNone(600))
      ->type_name("SECONDS")
      ->capture_default_str();
  // The sense is the reverse of Setup::outputCheck, which is true by default and which Trial::gave
  // reads.
  app.add_flag("--no-output-check", options.noOutputCheck,
               "judge reads by the exit status alone, not by the tracks in the output");
  app.add_option("--json", options.json, "write the report as JSON")
      ->transform(cli::notEmpty("the report's file"))
      ->type_name("FILE");
  app.add_option("--junit", options.junit, "write the report as JUnit XML")
      ->transform(cli::notEmpty("the report's file"))
      ->type_name("FILE");
  app.add_option("--evidence", options.evidence,
                 "keep each failing row's conversation here, as a masked capture")
      ->transform(cli::notEmpty("a folder"))
      ->type_name("DIR");
  app.add_option("--only", options.only, "run only these checks (the baseline always runs first)")
      ->delimiter(',')
      ->type_name("ID,...");
  // No delimiter here, unlike --only, so a reason may itself hold commas.
  app.add_option("--skip", options.skip, "skip a check, giving the reason the report shows")
      ->type_name("ID=REASON");
  // At least 1, because exclusive counts its rounds up to this and with 0 would pass without
  // running a host.
  app.add_option("--repeat", options.repeat, "how often the race rows try")
      ->transform(cli::wholeNumberOf("runs", 1, 1000))
      ->type_name("N")
      ->capture_default_str();
  // Stays without a value when not given, so that a seed of 0 can be told from none.
  app.add_option("--seed", options.seed,
                 "choose the card and texts by this; printed in every report")
      ->transform(cli::wholeNumberOf("seed", 0, INT64_MAX))
      ->type_name("N");
  app.add_option("--rerun-failed", options.rerunFailed,
                 "run the rows that failed or timed out in this JSON report, with its seed")
      ->transform(cli::notEmpty("a report of --json"))
      ->type_name("REPORT");
}

}  // namespace conform
