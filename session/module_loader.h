// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Loads a plug-in module by path and resolves a symbol, as a host does: dlopen on POSIX,
// LoadLibrary on Windows.
#ifndef TQ4715_SESSION_MODULE_LOADER_H
#define TQ4715_SESSION_MODULE_LOADER_H

#include <string>

namespace loader {

// Opaque module handle; null when loading failed (error() says why).
void* load(const char* path);
void* symbol(void* module, const char* name);
void unload(void* module);
std::string error();

}  // namespace loader

#endif  // TQ4715_SESSION_MODULE_LOADER_H
