// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The options of msf-host's writes that can be trusted and of its scriptable output: read-back
// verify, retries, the encoder's journal and track, and JSON on standard output.
#ifndef TQ4715_HOST_ENCODING_OPTIONS_H
#define TQ4715_HOST_ENCODING_OPTIONS_H

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace host {

struct EncodingOptions {
  bool verify = false;      // write: read each card back and compare
  bool noVerify = false;    // encode: write without reading back
  int retries = 0;          // writes again after a failed write or verify
  bool json = false;        // one JSON object per command on standard output
  std::string journal;      // encode: "" for FILE + ".journal"
  std::int16_t track = 23;  // encode: the selector every line is written to
  std::string encodeOnly;   // the first option given that only encode takes, or ""
};

// The options, and a note of any that only encode takes, for a command line without encode
// to be refused rather than ignore it.
void addEncodingOptions(CLI::App& app, EncodingOptions& options);
std::string encodeOnlyGiven(const CLI::App& app);

// Whether a write of this command is read back: --verify for write, and encode unless
// --no-verify.
inline bool verifiesWrite(const EncodingOptions& options) { return options.verify; }
inline bool verifiesEncode(const EncodingOptions& options) { return !options.noVerify; }

}  // namespace host

#endif  // TQ4715_HOST_ENCODING_OPTIONS_H
