#!/usr/bin/env bash
# Builds and runs every test suite of every target, then the style checks. A target whose
# toolchain is missing is reported as skipped, never as passed.
set -uo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"

passed=() failed=() skipped=()
target() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then passed+=("$name"); else failed+=("$name"); fi
}
skip() {
  echo "=== $1: SKIPPED: $2" >&2
  skipped+=("$1")
}

target "linux-x86_64" run_preset default
target "linux-x86_64 asan+ubsan" run_preset asan
target "style" "$root/scripts/lint.sh"

echo
for name in "${passed[@]}"; do echo "PASSED  $name"; done
for name in "${failed[@]}"; do echo "FAILED  $name"; done
for name in "${skipped[@]}"; do echo "SKIPPED $name"; done
echo "targets: ${#passed[@]} passed, ${#failed[@]} failed, ${#skipped[@]} skipped"
[ "${#failed[@]}" -eq 0 ]
