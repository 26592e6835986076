// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/report.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "conform/host_text.h"
#include "tq_version.h"

namespace conform {
namespace {

// Where the table's evidence column starts.
constexpr std::size_t tableIndent = 32;

// For text and attribute values alike, since both quotes and angle brackets are replaced. The cast
// to unsigned char matters where char is signed: without it the bytes of a UTF-8 letter would be
// negative, count as below 0x20 and turn into question marks. A tab is kept, but a newline becomes
// "?", so the result stays on one line.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control bytes have no place in XML 1.0.
        out += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? '?' : c;
    }
  }
  return out;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

// The row's evidence, with the checked module's first report during it.
std::string fullEvidence(const Row& row) {
  // The checked module's own row is left as it is, so its faults are not appended to its evidence.
  // For the others only the first fault is shown: evidence "exit 1" with faults "a" and "b" reads
  // "exit 1 [a]".
  if (row.faults.empty() || row.id == checkedId) {
    return row.evidence;
  }
  return row.evidence + " [" + row.faults.front() + "]";
}

// Empty for a row whose id no check bears, so callers can print it without asking first.
std::string dutyLink(const Row& row) {
  const Check* check = checkNamed(row.id);
  return check != nullptr ? std::string(guidePage) + check->anchor : "";
}

}  // namespace

std::map<std::string, int> counts(const std::vector<Row>& rows) {
  std::map<std::string, int> tally;
  // Each verdict gets an entry even when no row has it, so the JSON report shows explicit zeros. A
  // verdict added to the enum belongs in this list too, or it would appear only once a row had it.
  for (const Verdict verdict : {Verdict::pass, Verdict::fail, Verdict::warn, Verdict::skip,
                                Verdict::notRun, Verdict::timeout}) {
    tally[verdictName(verdict)] = 0;
  }
  for (const Row& row : rows) {
    ++tally[verdictName(row.verdict)];
  }
  return tally;
}

void printTable(std::ostream& out, const std::vector<Row>& rows, const Setup& setup) {
  out << "msf-conform " << TQ_VERSION << ", seed " << setup.seed << "\n";
  // The widths add up to tableIndent: 12 + 1 + 8 + 1 + 8 + 2 = 32. Change one and the other must
  // follow, or the duty lines no longer stand under the evidence. snprintf cuts the line at 63
  // characters, so an overlong id cannot overrun the buffer; the evidence has no bound and goes to
  // the stream directly.
  char line[64];
  std::snprintf(line, sizeof line, "%-12s %-8s %8s  ", "id", "verdict", "seconds");
  out << line << "evidence\n";
  for (const Row& row : rows) {
    std::snprintf(line, sizeof line, "%-12s %-8s %8s  ", row.id.c_str(), verdictName(row.verdict),
                  secondsText(row.seconds).c_str());
    out << line << fullEvidence(row) << "\n";
    if (row.verdict == Verdict::fail || row.verdict == Verdict::timeout) {
      out << std::string(tableIndent, ' ') << "duty: " << row.duty << " (" << dutyLink(row)
          << ")\n";
    }
  }
  std::string summary;
  // Zero counts are left out here, unlike in JSON. The map sorts by name, so one pass and two
  // fails read "2 fail, 1 pass", whatever the order of the rows.
  for (const auto& [name, count] : counts(rows)) {
    if (count > 0) {
      summary += (summary.empty() ? "" : ", ") + std::to_string(count) + " " + name;
    }
  }
  out << summary << "\n";
}

std::string jsonReport(const std::vector<Row>& rows, const Setup& setup) {
  // The "rows" array is made explicitly so that a run without rows still writes [] rather than
  // null; readEarlier refuses a report whose "rows" is not an array. "seed" and each row's "id"
  // and "verdict" are read back there as well, so renaming one of them breaks reruns from a
  // report.
  nlohmann::json report = {{"kit", "msf-conform"},
                           {"version", TQ_VERSION},
                           {"seed", setup.seed},
                           {"templates", {{"read", readableBytes(setup.readTemplate)}}},
                           {"rows", nlohmann::json::array()},
                           {"counts", counts(rows)}};
  // An optional template that was not given has no key at all, rather than an empty string.
  if (!setup.writeTemplate.empty()) {
    report["templates"]["write"] = readableBytes(setup.writeTemplate);
  }
  if (!setup.otherReadTemplate.empty()) {
    report["templates"]["other-read"] = readableBytes(setup.otherReadTemplate);
  }
  for (const Row& row : rows) {
    nlohmann::json item = {{"id", row.id},           {"duty", row.duty},
                           {"guide", dutyLink(row)}, {"verdict", verdictName(row.verdict)},
                           {"seconds", row.seconds}, {"evidence", fullEvidence(row)}};
    if (!row.capture.empty()) {
      item["capture"] = row.capture;
    }
    report["rows"].push_back(item);
  }
  return report.dump(2) + "\n";
}

std::string junitReport(const std::vector<Row>& rows, const Setup& setup) {
  // Not const, because operator[] is used on it below. The keys there must match verdictName's
  // words exactly: a misspelt one would not fail but quietly insert and report 0.
  auto tally = counts(rows);
  double total = 0;
  for (const Row& row : rows) {
    total += row.seconds;
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // JUnit has fewer kinds of result than there are verdicts: a timeout counts as an error, and
  // "not run" is added to the skipped. Warnings have no attribute and so count only among the
  // tests.
  xml += "<testsuites>\n  <testsuite name=\"msf-conform\" tests=\"" + std::to_string(rows.size()) +
         "\" failures=\"" + std::to_string(tally["fail"]) + "\" errors=\"" +
         std::to_string(tally["timeout"]) + "\" skipped=\"" +
         std::to_string(tally["skip"] + tally["not run"]) + "\" time=\"" + secondsText(total) +
         "\">\n";
  xml += "    <properties><property name=\"seed\" value=\"" + std::to_string(setup.seed) +
         "\"/></properties>\n";
  for (const Row& row : rows) {
    xml += "    <testcase classname=\"msf-conform\" name=\"" + xmlEscaped(row.id) + "\" time=\"" +
           secondsText(row.seconds) + "\">";
    // Escaped once here for all the cases below, which put it into attributes and element text
    // without escaping it again.
    const std::string message = xmlEscaped(fullEvidence(row));
    switch (row.verdict) {
      case Verdict::fail:
        xml += "<failure message=\"" + message + "\">" + xmlEscaped(row.duty) + "</failure>";
        break;
      case Verdict::timeout:
        xml += "<error message=\"" + message + "\">the watchdog ended the host</error>";
        break;
      case Verdict::skip:
      case Verdict::notRun:
        xml +=
            "<skipped message=\"" + std::string(verdictName(row.verdict)) + ": " + message + "\"/>";
        break;
      // A warning leaves the test case passed for a JUnit reader; its evidence survives only as
      // output text.
      case Verdict::warn:
        xml += "<system-out>warn: " + message + "</system-out>";
        break;
      case Verdict::pass:
        break;
    }
    xml += "</testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

bool readEarlier(const std::string& path, Earlier& earlier, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object and
  // so fails the next test. The order of that test matters: on a const value, operator[] needs the
  // key to exist, so contains comes first.
  const nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
  if (!report.is_object() || !report.contains("rows") || !report["rows"].is_array() ||
      !report.contains("seed") || !report["seed"].is_number_unsigned()) {
    error = path + " is not a report of msf-conform --json";
    return false;
  }
  // Reached only after the checks, so a refused file leaves earlier untouched. A negative or
  // fractional seed was refused already, being no unsigned number. The ids are appended to
  // whatever failed holds.
  earlier.seed = report["seed"].get<std::uint64_t>();
  for (const auto& row : report["rows"]) {
    const std::string verdict = row.value("verdict", "");
    if (verdict == "fail" || verdict == "timeout") {
      earlier.failed.push_back(row.value("id", ""));
    }
  }
  return true;
}

}  // namespace conform
