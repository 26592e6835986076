// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "host/encoding_options.h"

#include <CLI/CLI.hpp>

#include "cli/values.h"
#include "encoding/verified_write.h"

namespace host {
namespace {

// Registers the encoding options with the CLI11 parser, which stores what it parses straight into
// the caller's EncodingOptions, so that object must outlive the parse. encodeOnlyGiven then looks
// in the parser for the names listed here, and has an answer only after parsing.
constexpr const char* encodeOnly[] = {"--no-verify", "--journal", "--track"};

}  // namespace

std::string encodeOnlyGiven(const CLI::App& app) {
  for (const char* name : encodeOnly) {
    // CLI11 throws for a name it does not know, so each listed name must be registered first. The
    // list's order decides: --track with --journal reports --journal.
    if (app.count(name) > 0) {
      return name;
    }
  }
  return "";
}

void addEncodingOptions(CLI::App& app, EncodingOptions& options) {
  auto* verify = app.add_flag("--verify", options.verify,
                              "read each written card back and compare it with what was written "
                              "(exit 8 when it differs); encode always does, unless --no-verify");
  app.add_flag("--no-verify", options.noVerify, "encode: write the cards without reading them back")
      ->excludes(verify);
  app.add_option("--retries", options.retries,
                 "write again, up to N times, after a failed write or verify (0 to 10)")
      ->transform(cli::wholeNumberOf("retries", 0, encoding::mostRetries))
      ->type_name("N")
      ->capture_default_str();
  app.add_flag("--json", options.json,
               "print one JSON object per command on standard output instead of the text lines");
  app.add_option("--journal", options.journal,
                 "encode: the journal of the cards done, to resume from (default FILE.journal)")
      ->transform(cli::notEmpty("the journal's path"))
      ->type_name("PATH");
  app.add_option("--track", options.track, "encode: the track every line is written to: 2, 3 or 23")
      ->transform(cli::oneOf({2, 3, 23}))
      ->type_name("TRACK")
      ->capture_default_str();
}

}  // namespace host
