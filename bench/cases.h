// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The measured transactions, each with its floor: a loop that makes exactly the channel
// calls the plug-in makes for it, with the same arguments, and nothing else.
#ifndef TQ4715_BENCH_CASES_H
#define TQ4715_BENCH_CASES_H

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/device_record.h"

namespace bench {

struct Case {
  const char* name;
  std::int16_t track;
  bool reading;
  std::string text;        // for a write
  std::string replies;     // the device's bytes
  std::int16_t expected;   // the plug-in's result
  std::int32_t dataReads;  // reads up to and including the end of data (reads only)
  std::int32_t received;   // bytes the plug-in reads in all
};

const std::vector<Case>& cases();
const Case* findCase(const std::string& name);

// One transaction through the record; returns its result.
std::int16_t runPlugin(DeviceRecord& record, const Case& c, unsigned char* buffer,
                       std::string& text);
// The same channel calls without the plug-in, on any channel.
void runFloor(const ChannelOps& ops, void* handle, const Case& c, std::string& text);

// The plug-in module beside this program, loaded as a host loads it; exits when it cannot.
TqAddDeviceFn loadModule();

}  // namespace bench

#endif  // TQ4715_BENCH_CASES_H
