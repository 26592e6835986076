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
# Runs one step of the suites' lane. A target's suites first wait for the build lane (built,
# below), which sets build_took and ready_at: the test minutes start there, not at the wait.
target() {
  local name=$1 from outcome test
  shift
  echo "=== $name"
  from=$(date +%s) build_took=0 ready_at= failed_tests=
  if "$@"; then
    passed+=("$name") outcome=passed
  else
    failed+=("$name${failed_tests:+: $failed_tests}") outcome=FAILED
  fi
  test=$(($(date +%s) - ${ready_at:-$from}))
  times+=("$(printf '%-34s %6s %6s  %s' "$name" "$(minutes "$build_took")" "$(minutes "$test")" \
    "$outcome")")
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

# The style check builds nothing and needs only the default preset's compile commands: it runs
# from the start at idle priority (SCHED_IDLE: only on a core nothing else wants, so it never
# slows a build or a suite), in the time the suites spend waiting, and is collected at the end.
idle() { if chrt --idle 0 true 2>/dev/null; then chrt --idle 0 "$@"; else nice -n 19 "$@"; fi; }
mkdir -p build
style_log=$root/build/style.log style_from=$(date +%s)
idle "$root/scripts/lint.sh" >"$style_log" 2>&1 &
style_pid=$!
# So does the reproducibility check's second build: linux-x86_64, archive and package, built
# again in another folder without its suites, compared with the first at the end.
again_log=$root/build/again.log
idle "$root/scripts/package.sh" --build-dir build/again --dist build/dist-again \
  --only linux-x86_64 >"$again_log" 2>&1 &
again_pid=$!

# The targets this machine can build, in the order their suites run, each with its preset.
presets=(default asan tsan) names=("linux-x86_64" "linux-x86_64 asan+ubsan" "linux-x86_64 tsan")
if command -v clang++ >/dev/null && echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, long) { return 0; }' |
  clang++ -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null; then
  presets+=(fuzz) names+=("fuzzers (${TQ_FUZZ_SECONDS:-60}s each)")
else
  skip "fuzzers" "clang++ cannot link libFuzzer (install clang, libclang-rt-14-dev)"
fi
for name in "${linux_cross_targets[@]}"; do
  missing=$(cross_missing "$name" run)
  if [ -z "$missing" ]; then
    presets+=("linux-$name") names+=("linux-$name")
  else
    skip "linux-$name" "no $missing"
  fi
done
for arch in i686 x86_64; do
  if have_mingw "$arch"; then
    presets+=("mingw-$arch") names+=("windows-$arch (wine)")
  else
    skip "windows-$arch" "no $arch-w64-mingw32-g++-posix or wine (install mingw-w64, wine)"
  fi
done

# The build lane: every target's build, one after another, ahead of the suites and at a lower
# priority (nice 10), so that a suite gets a core at once when it wants one and the builds
# take the time the suites spend waiting (on pseudo-terminals, swipes, Wine, qemu). Each build
# leaves build/lane/PRESET: its status, its start and its end (date +%s).
lane=$root/build/lane
rm -rf "$lane" && mkdir -p "$lane"
build_lane() {
  local preset from status
  renice -n 10 -p "$BASHPID" >/dev/null
  for preset in "${presets[@]}"; do
    from=$(date +%s) status=0
    build_preset "$preset" >"$lane/$preset.log" 2>&1 || status=$?
    echo "$status $from $(date +%s)" >"$lane/$preset.part" && mv "$lane/$preset.part" "$lane/$preset"
  done
}
build_lane &
lane_pid=$!
trap 'kill "$style_pid" "$again_pid" "$lane_pid" 2>/dev/null' EXIT

# Waits for the build lane to finish PRESET, shows its build's output and sets build_took;
# fails if the build failed.
built() {
  local preset=$1 status from to
  until [ -f "$lane/$preset" ]; do sleep 1; done
  ready_at=$(date +%s)
  read -r status from to <"$lane/$preset"
  build_took=$((to - from))
  cat "$lane/$preset.log"
  [ "$status" -eq 0 ] || echo "the build of $preset failed"
  return "$status"
}
# A suite's failures are named again in the summary at the end (failed_tests), since a CI log
# may be kept only from its tail.
suites() { built "$1" && ctest_named "$1"; }
windows_suites() { built "$1" && wine_prefix && ctest_named "$1"; }
ctest_named() {
  local status=0 list=$root/build/$1/Testing/Temporary/LastTestsFailed.log
  ctest --preset "$1" -j "$test_jobs" || status=$?
  if [ "$status" -ne 0 ] && [ -f "$list" ]; then
    failed_tests=$(cut -d: -f2- "$list" | paste -sd, - | sed 's/,/, /g')
  fi
  return "$status"
}
fuzzers() { built fuzz && "$root/scripts/fuzz.sh" "${TQ_FUZZ_SECONDS:-60}"; }

style() {
  local status=0
  wait "$style_pid" || status=$?
  style_pid=
  cat "$style_log"
  echo "style check: $(minutes $(($(date +%s) - style_from))) from the start, at idle priority"
  return "$status"
}

for index in "${!presets[@]}"; do
  case ${presets[$index]} in
    fuzz) target "${names[$index]}" fuzzers ;;
    mingw-*) target "${names[$index]}" windows_suites "${presets[$index]}" ;;
    *) target "${names[$index]}" suites "${presets[$index]}" ;;
  esac
done
target "install (linux-x86_64)" "$root/tests/install_test.sh" build/default
# The archives and Debian packages, made from the builds whose suites ran above, must be the
# same bytes as those of the second build of linux-x86_64. dist/ is left to scripts/package.sh.
package_twice() {
  local status=0
  "$root/scripts/package.sh" --dist build/dist || status=1
  wait "$again_pid" || status=1
  again_pid=
  cat "$again_log"
  [ "$status" -eq 0 ] && "$root/tests/package_test.sh" build/dist build/dist-again
}
target "release archives" package_twice
target "style (idle, since the start)" style
target "licence (reuse lint)" reuse lint

echo
for name in "${passed[@]}"; do echo "PASSED  $name"; done
for name in "${failed[@]}"; do echo "FAILED  $name"; done
for name in "${skipped[@]}"; do echo "SKIPPED $name"; done
echo "targets: ${#passed[@]} passed, ${#failed[@]} failed, ${#skipped[@]} skipped"
echo
# A target's build ran in the build lane while the suites before it ran, so the columns
# overlap and add up to more than the total.
printf '%-34s %6s %6s\n' target build test
printf '%s\n' "${times[@]}"
printf '%-34s %13s  (%s jobs, %s cores)\n' total "$(minutes $(($(date +%s) - started)))" "$jobs" \
  "$(nproc)"
[ "${#failed[@]}" -eq 0 ]
