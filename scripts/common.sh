# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Shared by the scripts: the project root, and how many jobs builds, tests and checks run at
# once: JOBS, else CMAKE_BUILD_PARALLEL_LEVEL (CMake's own setting), else every core.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS or CMAKE_BUILD_PARALLEL_LEVEL: \"$jobs\" is not a number of jobs (1 or more)" >&2
  exit 2
fi

# Every time a build or a package records is the commit's (the manual pages' date, the
# archives' times), so that the same commit gives the same bytes wherever it is built.
# Outside a git checkout it stays unset unless given (scripts/package.sh then asks for it).
if [ -z "${SOURCE_DATE_EPOCH:-}" ] &&
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH
fi

# How many suites CTest runs at once: twice the jobs, as most suites wait (on pseudo-terminals,
# swipes, Wine's start, qemu) rather than compute. A suite that judges time holds a lock or
# runs alone (tests/CMakeLists.txt), so the others never slow it. TEST_JOBS says otherwise.
test_jobs=${TEST_JOBS:-$((jobs * 2))}
if ! [[ $test_jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "TEST_JOBS: \"$test_jobs\" is not a number of jobs (1 or more)" >&2
  exit 2
fi

# Configures and builds one preset.
build_preset() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }
# Configures, builds and tests one preset.
run_preset() { build_preset "$1" && ctest --preset "$1" -j "$test_jobs"; }

# The Linux targets built with Debian's cross compilers (presets linux-NAME; archives and
# packages linux-NAME): the compiler's triplet, the Debian architecture, and what runs the
# target's programs on this machine, with the package that brings it.
linux_cross_targets=(i386 aarch64 armhf)
declare -A cross_triplet=([i386]=i686-linux-gnu [aarch64]=aarch64-linux-gnu
  [armhf]=arm-linux-gnueabihf)
declare -A cross_deb_arch=([i386]=i386 [aarch64]=arm64 [armhf]=armhf)
declare -A cross_runner=([i386]="/lib/ld-linux.so.2:libc6-i386 /usr/lib32/libstdc++.so.6:lib32stdc++6"
  [aarch64]=qemu-aarch64:qemu-user [armhf]=qemu-arm:qemu-user)

# Prints what this machine lacks to build the cross target NAME (and, with "run", to run
# its programs), each with its Debian package; nothing when it has it all.
cross_missing() {
  local name=$1 triplet=${cross_triplet[$1]} need missing=()
  command -v "$triplet-g++" >/dev/null || missing+=("$triplet-g++ (g++-$triplet)")
  if [ "${2:-}" = run ]; then
    for need in ${cross_runner[$name]}; do
      [ -e "${need%%:*}" ] || command -v "${need%%:*}" >/dev/null ||
        missing+=("${need%%:*} (${need#*:})")
    done
  fi
  local text
  printf -v text '%s, ' "${missing[@]}"
  echo "${text%, }"
}
# What runs the cross target NAME's programs on this machine: qemu-user with the cross
# compiler's libraries ("qemu-aarch64 -L /usr/aarch64-linux-gnu"), or nothing when the
# machine runs them itself.
cross_run_prefix() {
  local need=${cross_runner[$1]%%:*}
  if [[ $need == qemu-* ]]; then echo "$need -L /usr/${cross_triplet[$1]}"; fi
}
# Whether this machine can build Windows for ARCH (i686, x86_64).
have_mingw_compiler() { command -v "$1-w64-mingw32-g++-posix" >/dev/null; }
