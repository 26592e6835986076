# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Shared by the scripts: the project root and a parallel build that fits the machine.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Configures, builds and tests one preset.
run_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" -j "$jobs"
}

# Whether this machine can build a target: 32-bit Linux, and Windows for ARCH (i686, x86_64).
have_i386() { echo 'int main() {}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; }
have_mingw_compiler() { command -v "$1-w64-mingw32-g++-posix" >/dev/null; }
