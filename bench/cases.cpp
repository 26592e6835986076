// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "bench/cases.h"

#include <cstdlib>

#include "tests/record_source.h"

namespace bench {
namespace {

// Repeats 0 to 9 in order, so digits(37) ends in 6 and the text is the same on every run.
std::string digits(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += static_cast<char>('0' + i % 10);
  }
  return text;
}

// 79 + "|" + 119 = 199 stored bytes, the most a read can deliver.
const std::string fullTrack2 = digits(79);
const std::string fullTrack3 = digits(119);
const std::string track2 = digits(37);
// 40 + "|" + 107 = 148 bytes, the figure in the case's name.
const std::string writeText = digits(40) + "|" + digits(107);

// Commands as the device receives them.
const char reset[] =
    "\x1b"
    "0";
const char status[] =
    "\x1b"
    "j";
const char writeEnd[] =
    "\x1d"
    "\x1b"
    "\\";

// Makes a fixed number of one-byte reads and ignores their results, so reads has to match the
// replies: nothing here stops at an end mark.
void floorStatus(const ChannelOps& ops, void* handle, std::int32_t reads) {
  unsigned char byte = 0;
  for (std::int32_t i = 0; i < reads; ++i) {
    ops.read(handle, &byte, 1, 10);
  }
}

}  // namespace

const std::vector<Case>& cases() {
  // Built on the first call and kept until the program ends, so pointers to its entries stay
  // valid. For track 2, 2 + 37 + 1 = 40 reads reach the "?" and one more takes the "p", 41 in all.
  static const std::vector<Case> all = {
      {"read_both_199", 23, true, "", "\x1bs" + fullTrack2 + "A" + fullTrack3 + "?p", 199,
       2 + 199 + 1, 2 + 199 + 1 + 1},
      {"read_track2_37", 2, true, "", "\x1bs" + track2 + "?p", 37, 2 + 37 + 1, 2 + 37 + 1 + 1},
      {"write_both_148", 23, false, writeText, "p", 0, 0, 1},
      {"refused_selector", 4, true, "", "", -1, 0, 0},
  };
  return all;
}

const Case* findCase(const std::string& name) {
  for (const Case& c : cases()) {
    if (name == c.name) {
      return &c;
    }
  }
  return nullptr;
}

std::int16_t runPlugin(DeviceRecord& record, const Case& c, unsigned char* buffer,
                       std::string& text) {
  // A read uses only buffer and a write only text.
  return c.reading ? record.readCard(&record, buffer, c.track)
                   : record.writeCard(&record, text.data(), c.track);
}

void runFloor(const ChannelOps& ops, void* handle, const Case& c, std::string& text) {
  if (c.expected == -1) {
    return;  // a refused selector makes no call
  }
  ops.open(handle, 0);
  ops.write(handle, reset, 2);
  if (c.reading) {
    // The literals are split because \x takes in every hex digit after it: in "\x1bB]" the B would
    // become part of the escape.
    ops.write(handle,
              c.track == 23 ? "\x1b"
                              "B]"
                            : "\x1b"
                              "]",
              c.track == 23 ? 3 : 2);
    floorStatus(ops, handle, c.dataReads);
    ops.purge(handle);
    ops.write(handle, status, 2);
    // What is left after the data is the status answer: 203 - 202 = 1 read for read_both_199.
    floorStatus(ops, handle, c.received - c.dataReads);
  } else {
    ops.write(handle,
              "\x1b"
              "t",
              2);
    ops.write(handle, text.data(), static_cast<std::int32_t>(text.size()));
    ops.write(handle, writeEnd, 3);
    ops.write(handle, status, 2);
    floorStatus(ops, handle, c.received);
  }
  ops.close(handle);
}

// Callers use the result without a null check, since a failed load ends the process here.
TqAddDeviceFn loadModule() {
  const TqAddDeviceFn add = source::addDevice();
  if (add == nullptr) {
    std::exit(1);  // the loader has said why
  }
  return add;
}

}  // namespace bench
