// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "capture/capture_format.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "cli/counted.h"
#include "cli/quoted.h"

namespace capture {
namespace {

// Keys stay in the order they are written, so a line reads time, operation, arguments, result.
using Json = nlohmann::ordered_json;

struct OpName {
  Op op;
  const char* name;
};

// Both directions use this table: opName looks up the name to write and parseCall the operation to
// read, so an operation added to Op needs its entry here.
constexpr OpName opNames[] = {{Op::open, "open"},
                              {Op::close, "close"},
                              {Op::read, "read"},
                              {Op::write, "write"},
                              {Op::purge, "purge"}};

constexpr char hexDigits[] = "0123456789abcdef";

// The digit's value from 0 to 15, or -1 for any other character, a space included; fromHex relies
// on the negative value to reject a pair.
int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Turns the parser's exception into a message, so callers handle bad syntax like any other fault.
// Valid JSON that is no object, such as [1], is refused too.
std::string parseObject(std::string_view line, Json& object) {
  try {
    object = Json::parse(line);
  } catch (const Json::parse_error& error) {
    return "not valid JSON (at character " + std::to_string(error.byte) + ")";
  }
  return object.is_object() ? "" : "not a JSON object";
}

// Each getter returns what is wrong with the field, or "" with the value stored.
std::string getInteger(const Json& object, const char* key, std::int64_t low, std::int64_t high,
                       std::int64_t& value) {
  const auto field = object.find(key);
  if (field == object.end()) {
    return std::string("\"") + key + "\" is missing";
  }
  // The parser stores a non-negative integer as unsigned, so it is compared as unsigned: a value
  // above the signed 64-bit range is then refused instead of wrapping to a negative one. That
  // branch does not look at low, which holds only while low is zero or less and high is not
  // negative, as in the calls here. A number with a fraction part, even 1.0, fails both branches.
  const bool fits = field->is_number_unsigned()
                        ? field->get<std::uint64_t>() <= static_cast<std::uint64_t>(high)
                        : field->is_number_integer() && field->get<std::int64_t>() >= low &&
                              field->get<std::int64_t>() <= high;
  if (!fits) {
    return std::string("\"") + key + "\" is not an integer from " + std::to_string(low) + " to " +
           std::to_string(high);
  }
  value = field->get<std::int64_t>();
  return "";
}

std::string getInt32(const Json& object, const char* key, std::int32_t& value) {
  std::int64_t wide = 0;
  std::string error = getInteger(object, key, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(), wide);
  // After an error wide is still 0, so value becomes 0 and does not keep what it held before.
  value = static_cast<std::int32_t>(wide);
  return error;
}

std::string getInt(const Json& object, const char* key, int& value) {
  std::int32_t narrow = 0;
  std::string error = getInt32(object, key, narrow);
  value = narrow;
  return error;
}

std::string getString(const Json& object, const char* key, std::string& value) {
  const auto field = object.find(key);
  if (field == object.end()) {
    return std::string("\"") + key + "\" is missing";
  }
  if (!field->is_string()) {
    return std::string("\"") + key + "\" is not a string";
  }
  value = field->get<std::string>();
  return "";
}

// A key that older files lack: value keeps its default when it is missing.
std::string getOptionalBool(const Json& object, const char* key, bool& value) {
  const auto field = object.find(key);
  if (field == object.end()) {
    return "";
  }
  if (!field->is_boolean()) {
    return std::string("\"") + key + "\" is not true or false";
  }
  value = field->get<bool>();
  return "";
}

// The message quotes the pair that is not hex alone: the rest may be clear card data.
std::string getBytes(const Json& object, const char* key, std::string& bytes) {
  std::string hex;
  std::string error = getString(object, key, hex);
  std::size_t at = 0;
  // For "1b 4g" the fault is at index 3, so the message quotes "4g" at character 4, counted from
  // 1. With an odd digit at the end, the quoted part is that one character.
  if (error.empty() && !fromHex(hex, bytes, &at)) {
    error = std::string("\"") + key +
            "\" is not bytes in hex: " + cli::quoted(std::string_view(hex).substr(at, 2)) +
            " at character " + std::to_string(at + 1);
  }
  return error;
}

// The first error of several, in order.
template <class... Errors>
std::string first(const Errors&... errors) {
  // The getters passed as arguments have all run by now, so later fields may be filled in even
  // when an earlier one failed. The message kept depends on the position in the argument list, not
  // on the order in which the getters ran.
  std::string found;
  ((found = found.empty() ? errors : found), ...);
  return found;
}

std::string parseRead(const Json& object, Call& call) {
  std::string error =
      first(getInt32(object, "count", call.count), getInt32(object, "timeout", call.timeout));
  if (!error.empty()) {
    return error;
  }
  // A missing "got" means that no bytes came, so bytes left in call from earlier use must go
  // first.
  call.bytes.clear();
  if (object.contains("got") && !(error = getBytes(object, "got", call.bytes)).empty()) {
    return error;
  }
  // Only a result from 1 to count says how many bytes came. With count 1, a result of 1 needs one
  // byte in "got", while 0, -1 or 5 needs none; a mismatch makes the line invalid.
  const bool byteCame = call.result > 0 && call.result <= call.count;
  const std::size_t expected = byteCame ? static_cast<std::size_t>(call.result) : 0;
  if (call.bytes.size() != expected) {
    return "\"got\" holds " + cli::counted(call.bytes.size(), "byte") + " but \"result\" " +
           std::to_string(call.result) + " means " + std::to_string(expected);
  }
  return "";
}

}  // namespace

const char* opName(Op op) {
  for (const OpName& entry : opNames) {
    if (entry.op == op) {
      return entry.name;
    }
  }
  return "?";
}

std::string toHex(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (!text.empty()) {
      text += ' ';
    }
    // A plain char may be signed, and a byte such as 0xF0 would then give a negative index. As
    // unsigned, 0x1B splits into 1 and 11, written "1b".
    const auto byte = static_cast<unsigned char>(c);
    text += hexDigits[byte >> 4U];
    text += hexDigits[byte & 0x0FU];
  }
  return text;
}

// Works pair by pair, and empty input gives empty bytes. On failure, bytes keeps the pairs decoded
// before the fault.
bool fromHex(std::string_view hex, std::string& bytes, std::size_t* faultAt) {
  bytes.clear();
  std::size_t at = 0;
  while (at < hex.size()) {
    if (at + 1 >= hex.size() || hexValue(hex[at]) < 0 || hexValue(hex[at + 1]) < 0) {
      if (faultAt != nullptr) {
        *faultAt = at;
      }
      return false;
    }
    bytes += static_cast<char>(hexValue(hex[at]) * 16 + hexValue(hex[at + 1]));
    at += 2;
    // Skips one space, and only when something follows it. In "1b " the space stays and fails as
    // an incomplete pair at index 2; in "1b  42" the second space fails as a digit.
    if (at < hex.size() && hex[at] == ' ' && at + 1 < hex.size()) {
      ++at;
    }
  }
  return true;
}

std::string headerLine(const Header& header) {
  const Json line = {{"format", formatName},       {"version", header.version},
                     {"program", header.program},  {"programVersion", header.programVersion},
                     {"plugin", header.plugin},    {"port", header.port},
                     {"baud", header.baud},        {"timeoutUnitMs", header.timeoutUnitMs},
                     {"redacted", header.redacted}};
  // The paths come from outside and may not be valid UTF-8, on which a strict dump would throw;
  // the replace handler writes a replacement character for the bad bytes. The indent of -1 keeps
  // the object on one line.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writes only the fields its operation uses, in the form parseCall accepts. A read that brought
// the byte 70 gives {"us":5,"op":"read","count":1,"timeout":10,"got":"70","result":1}.
std::string callLine(const Call& call) {
  Json line = {{"us", call.us}, {"op", opName(call.op)}};
  switch (call.op) {
    case Op::open:
      line["mode"] = call.mode;
      break;
    case Op::read:
      line["count"] = call.count;
      line["timeout"] = call.timeout;
      // Left out when nothing came, which parseRead takes as empty bytes.
      if (!call.bytes.empty()) {
        line["got"] = toHex(call.bytes);
      }
      break;
    case Op::write:
      line["bytes"] = toHex(call.bytes);
      break;
    case Op::close:
    case Op::purge:
      break;
  }
  line["result"] = call.result;
  return line.dump();
}

std::string parseHeader(std::string_view line, Header& header) {
  Json object;
  std::string error = parseObject(line, object);
  if (!error.empty()) {
    return error;
  }
  std::string format;
  // Checked before the other keys, so that an unrelated JSON file is reported as no capture and
  // not as one with a missing key.
  if (!getString(object, "format", format).empty() || format != formatName) {
    return std::string("not a capture: the first line must say \"format\": \"") + formatName + "\"";
  }
  if (!(error = getInt(object, "version", header.version)).empty()) {
    return error;
  }
  // The version is settled before the remaining keys are read, as a newer format may give them
  // another meaning. Version 2 is refused with "(1 or older)" and version 0 with "(1)".
  if (header.version < 1 || header.version > formatVersion) {
    return "format version " + std::to_string(header.version) + " is not one this program reads (" +
           std::to_string(formatVersion) + (header.version > formatVersion ? " or older)" : ")");
  }
  header.redacted = false;  // 1.0.0 wrote no key: its files are clear
  return first(getString(object, "program", header.program),
               getString(object, "programVersion", header.programVersion),
               getString(object, "plugin", header.plugin), getString(object, "port", header.port),
               getInt(object, "baud", header.baud),
               getInt(object, "timeoutUnitMs", header.timeoutUnitMs),
               getOptionalBool(object, "redacted", header.redacted));
}

// Checks the fields shared by all operations first, then those of the operation named. It leaves
// call.line alone, which the caller sets, and ignores keys it does not know. After an error, call
// may be partly filled and should not be used.
std::string parseCall(std::string_view line, Call& call) {
  Json object;
  std::string error = parseObject(line, object);
  std::string op;
  if (error.empty()) {
    error = first(getInteger(object, "us", 0, latestUs, call.us), getString(object, "op", op),
                  getInt32(object, "result", call.result));
  }
  if (!error.empty()) {
    return error;
  }
  const auto* entry = std::find_if(std::begin(opNames), std::end(opNames),
                                   [&](const OpName& known) { return op == known.name; });
  // The name has to match exactly, case included, so "Open" is unknown.
  if (entry == std::end(opNames)) {
    return "unknown operation " + cli::quoted(op) + " (open, close, read, write or purge)";
  }
  call.op = entry->op;
  switch (call.op) {
    case Op::open:
      return getInt32(object, "mode", call.mode);
    case Op::read:
      return parseRead(object, call);
    case Op::write:
      return getBytes(object, "bytes", call.bytes);
    case Op::close:
    case Op::purge:
      call.bytes.clear();
      return "";
  }
  return "";
}

}  // namespace capture
