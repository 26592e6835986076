#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Builds and runs every test suite of every target, then the style checks. A target whose
# toolchain is missing is reported as skipped, never as passed.
set -uo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"
source scripts/install-deps.sh
ensure_packages test || exit 1

passed=() failed=() skipped=()
# One line per target for the table at the end: its name, build and test minutes, outcome.
times=()
started=$(date +%s)
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
target() {
  local name=$1 from outcome build test
  shift
  echo "=== $name"
  from=$(date +%s)
  built_at=
  if "$@"; then
    passed+=("$name") outcome=passed
  else
    failed+=("$name") outcome=FAILED
  fi
  # A target run by run_preset has its build and its suites apart; any other step is all test.
  build=$((${built_at:-$from} - from)) test=$(($(date +%s) - ${built_at:-$from}))
  times+=("$(printf '%-34s %6s %6s  %s' "$name" "$(minutes "$build")" "$(minutes "$test")" "$outcome")")
}
skip() {
  echo "=== $1: SKIPPED: $2" >&2
  skipped+=("$1")
}

have_mingw() { have_mingw_compiler "$1" && command -v wine >/dev/null; }

# One Wine prefix for every Windows run, made once before the first.
wine_prefix() {
  export WINEPREFIX=$root/build/wine WINEDEBUG=-all
  [ -f "$WINEPREFIX/system.reg" ] || wineboot --init
}
windows_preset() { wine_prefix && run_preset "mingw-$1"; }

target "linux-x86_64" run_preset default
target "linux-x86_64 asan+ubsan" run_preset asan
target "linux-x86_64 tsan" run_preset tsan
if command -v clang++ >/dev/null && echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, long) { return 0; }' |
  clang++ -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null; then
  target "fuzzers (${TQ_FUZZ_SECONDS:-60}s each)" "$root/scripts/fuzz.sh" "${TQ_FUZZ_SECONDS:-60}"
else
  skip "fuzzers" "clang++ cannot link libFuzzer (install clang, libclang-rt-14-dev)"
fi
for name in "${linux_cross_targets[@]}"; do
  missing=$(cross_missing "$name" run)
  if [ -z "$missing" ]; then
    target "linux-$name" run_preset "linux-$name"
  else
    skip "linux-$name" "no $missing"
  fi
done
for arch in i686 x86_64; do
  if have_mingw "$arch"; then
    target "windows-$arch (wine)" windows_preset "$arch"
  else
    skip "windows-$arch" "no $arch-w64-mingw32-g++-posix or wine (install mingw-w64, wine)"
  fi
done
target "install (linux-x86_64)" "$root/tests/install_test.sh" build/default
# The archives and Debian packages, made from the builds whose suites ran above; then
# linux-x86_64 (archive and package) built once more in another folder, without its suites,
# must give the same bytes. dist/ is left to scripts/package.sh.
package_twice() {
  "$root/scripts/package.sh" --dist build/dist &&
    "$root/scripts/package.sh" --build-dir build/again --dist build/dist-again \
      --only linux-x86_64 &&
    "$root/tests/package_test.sh" build/dist build/dist-again
}
target "release archives" package_twice
target "style" "$root/scripts/lint.sh"
target "licence (reuse lint)" reuse lint

echo
for name in "${passed[@]}"; do echo "PASSED  $name"; done
for name in "${failed[@]}"; do echo "FAILED  $name"; done
for name in "${skipped[@]}"; do echo "SKIPPED $name"; done
echo "targets: ${#passed[@]} passed, ${#failed[@]} failed, ${#skipped[@]} skipped"
echo
printf '%-34s %6s %6s\n' target build test
printf '%s\n' "${times[@]}"
printf '%-34s %13s  (%s jobs, %s cores)\n' total "$(minutes $(($(date +%s) - started)))" "$jobs" \
  "$(nproc)"
[ "${#failed[@]}" -eq 0 ]
