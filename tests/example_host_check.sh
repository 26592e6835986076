#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Runs an example host against msf-emulator as a user would: reads the card, writes both
# tracks and one, reads them back, and checks the refusals, the device's failures and output
# that cannot be delivered. The program and the module are copied into a folder whose name
# the ANSI code page cannot spell, and the module is named by a path through it.
#   example_host_check.sh WITH_EMULATOR EMULATOR MODULE HOST...
# HOST is the program and what runs it (e.g. "wine host_win32.exe"). With TQ_COM set (and
# WINEPREFIX), the port is that mapped COM port; otherwise the emulator's terminal. The
# plug-ins of tests/modules that the host must refuse are taken from the folder
# TQ_TEST_MODULES names.
set -uo pipefail

if [ "${1:-}" != --steps ]; then
  with_emulator=$1 emulator=$2 module=$3
  shift 3
  host=("$@")
  for program in "$emulator" "$with_emulator"; do
    if [ ! -x "$program" ]; then
      echo "SKIPPED: no $program (the default preset builds the emulator)"
      exit 77
    fi
  done
  port=@PORT@
  [ -n "${TQ_COM:-}" ] && port=@COM@
  copies=$(mktemp -d)
  trap 'rm -rf "$copies"' EXIT
  place="Prüfung Ω 日本"
  mkdir "$copies/$place"
  cp "$module" "${host[-1]}" "$copies/$place/"
  [ -n "${TQ_TEST_MODULES:-}" ] && cp "$TQ_TEST_MODULES"/*."${module##*.}" "$copies/$place/"
  host[-1]="$copies/$place/$(basename "${host[-1]}")"
  separator=/
  [ -n "${TQ_COM:-}" ] && separator='\'
  module="$place$separator$(basename "$module")"
  cd "$copies" || exit 1
  echo "--- from $copies: ${host[*]} $module"
  status=0
  for scenario in card fail-writes unreadable-track; do
    case $scenario in
      card) options=(--card '1002|1003') ;;
      fail-writes) options=(--card '1002|1003' --fail-writes) ;;
      unreadable-track) options=(--card '1002|1003' --unreadable-track 3) ;;
    esac
    echo "--- emulator ${options[*]}"
    "$with_emulator" "$emulator" "${options[@]}" -- "$0" --steps "$scenario" "$port" \
      "$module" "${host[@]}" || status=1
  done
  exit "$status"
fi

scenario=$2 port=$3 module=$4
shift 4
host=("$@")
failures=0

# expect STATUS STDOUT STDERR-PATTERN ARG...: runs HOST MODULE PORT ARG... and compares its
# exit status, its output byte for byte and its errors (none when the pattern is empty).
expect() {
  local status=$1 out=$2 pattern=$3
  shift 3
  local dir
  dir=$(mktemp -d)
  "${host[@]}" "$module" "$port" "$@" >"$dir/out" 2>"$dir/err"
  local got_status=$?
  # Byte for byte, with Windows' line ends taken as Unix ones.
  local got_out want_out
  got_out=$(tr -d '\r' <"$dir/out" | od -An -c | tr -s ' ')
  want_out=$(printf '%b' "$out" | od -An -c | tr -s ' ')
  local errors_ok=true
  if [ -z "$pattern" ]; then
    [ -s "$dir/err" ] && errors_ok=false
  else
    grep -qE -- "$pattern" "$dir/err" || errors_ok=false
  fi
  if [ "$got_status" -ne "$status" ] || [ "$got_out" != "$want_out" ] || ! $errors_ok; then
    echo "FAILED  $*: exit $got_status, want $status; out [$got_out], want [$want_out]"
    sed 's/^/        stderr: /' "$dir/err"
    failures=$((failures + 1))
  else
    echo "ok      $*"
  fi
  rm -rf "$dir"
}

# lost SINK ARG...: the output of HOST MODULE PORT ARG... goes to /dev/full, a pipe nobody
# reads any more or (POSIX) a closed descriptor: the data did not arrive, so the host exits 1
# and says so.
declare -A sinks=([full]=/dev/full [pipe]="a closed pipe" [closed]="a closed descriptor")
lost() {
  local sink=$1 err got
  shift
  err=$(mktemp)
  case $sink in
    full) "${host[@]}" "$module" "$port" "$@" >/dev/full 2>"$err" ;;
    closed) "${host[@]}" "$module" "$port" "$@" >&- 2>"$err" ;;
    pipe)
      local reader
      exec {reader}> >(exec true)
      wait "$!" # the reading end is closed before the host starts
      "${host[@]}" "$module" "$port" "$@" >&"$reader" 2>"$err"
      got=$?
      exec {reader}>&-
      ;;
  esac
  [ "$sink" = pipe ] || got=$?
  if [ "$got" -ne 1 ] || ! grep -q "cannot write the output" "$err"; then
    echo "FAILED  $*, its output to ${sinks[$sink]}: exit $got, want 1 and a message"
    sed 's/^/        stderr: /' "$err"
    failures=$((failures + 1))
  else
    echo "ok      $*, its output to ${sinks[$sink]}"
  fi
  rm -f "$err"
}

# A plug-in whose record leaves null a slot the host calls is refused by name before the
# call, as one that gives no record or drives another kind of device; the modules of C++
# are built on POSIX only.
refused() {
  local folder=${module%[\\/]*} extension=${module##*.} row plugin command pattern
  local rows=(
    "no_name|read 2|not a device plug-in: the record of .*no_name.* has no getName"
    "no_calls|read 23|not a device plug-in: the record of .*no_calls.* has no readCard"
    "no_calls|write 2 1|not a device plug-in: the record of .*no_calls.* has no writeCard"
  )
  [ -n "${TQ_COM:-}" ] || rows+=(
    "no_record|read 2|addDevice of .*no_record.* returned no record"
    "wrong_kind|read 2|wrong device kind: .*wrong_kind.* drives \"pos\", not \"msf\""
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r plugin command pattern <<<"$row"
    read -ra command <<<"$command"
    module="$folder${module:${#folder}:1}$plugin.$extension" expect 1 '' "$pattern" "${command[@]}"
  done
}

case $scenario in
  card)
    expect 0 '1002|1003\n' '' read 23
    expect 0 '' '' write 23 '2468|13579'
    expect 0 '2468|13579\n' '' read 23
    expect 0 '' '' write 3 555
    expect 0 '2468\n' '' read 2
    expect 0 '555\n' '' read 3
    expect 1 '' 'write 23: errNoSeparator \(-5\)' write 23 nobar
    expect 0 '2468|555\n' '' read 23
    missing=/nonexistent/port
    [ -n "${TQ_COM:-}" ] && missing=COM99
    port=$missing expect 1 '' 'read 2: errUnavailable \(-1\): cannot open' read 2
    if [ -z "${TQ_COM:-}" ]; then # a second user of the port: refused, not interleaved
      (exec 9<"$port" && flock 9 && exec sleep 60 >/dev/null 2>&1) &
      holder=$!
      for _ in $(seq 100); do flock -n "$port" true || break; sleep 0.1; done
      expect 1 '' 'read 2: errUnavailable \(-1\): cannot open the port: .*busy' read 2
      kill "$holder"
      wait "$holder" 2>/dev/null
      expect 0 '2468\n' '' read 2
    fi
    refused
    expect 2 '' usage read 5
    expect 2 '' usage write 2
    lost full read 23
    lost pipe read 2
    [ -n "${TQ_COM:-}" ] || lost closed read 3
    ;;
  fail-writes)
    expect 1 '' 'write 2: errWriteFailed \(-6\)' write 2 1111
    expect 0 '1002|1003\n' '' read 23
    ;;
  unreadable-track)
    # Track 2 read, track 3 not: the read succeeds and its last byte is a NUL.
    expect 0 '1002|\0\n' '' read 23
    expect 1 '' 'read 3: errReadFailed \(-4\)' read 3
    ;;
esac
[ "$failures" -eq 0 ]
