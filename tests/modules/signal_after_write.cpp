// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The real plug-in, whose writeCard raises SIGTERM once the device has answered the write:
// the moment a signal leaves a card written but never read back.
#include <dlfcn.h>

#include <csignal>
#include <cstdint>

#include "plugin/device_record.h"

namespace {

TqWriteCardFn realWrite = nullptr;

std::int16_t TQ_ABI writeCard(DeviceRecord* record, char* data, std::int16_t track) {
  const std::int16_t code = realWrite(record, data, track);
  std::raise(SIGTERM);
  return code;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DeviceRecord* TQ_ABI addDevice(void) {
  void* real = dlopen(REAL_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (real == nullptr) {
    return nullptr;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym gives an object pointer
  auto* add = reinterpret_cast<TqAddDeviceFn>(dlsym(real, "addDevice"));
  DeviceRecord* record = add != nullptr ? add() : nullptr;
  if (record != nullptr) {
    realWrite = record->writeCard;
    record->writeCard = writeCard;
  }
  return record;
}
