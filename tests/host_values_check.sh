#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# msf-host's command line as a person types it, one table for Linux and for msf-host.exe under
# Wine: every value is read as it is meant, or refused with exit 2 and a message that names the
# option, the value as typed and what is accepted, before any plug-in is loaded or port opened.
#   host_values_check.sh MSF-HOST
#   host_values_check.sh MSF-HOST.EXE WINE BITS OTHER-WIDTH-DLL
# BITS (32 or 64) is the width of the Windows build, and OTHER-WIDTH-DLL a DLL of the other
# width ("" when no compiler for it was found); the rows of the emulated device are then left
# out, and the Windows build's own are run.
set -uo pipefail

program=$1
# What runs the program: WINE, or for a build of another architecture TQ_TARGET_RUNNER.
if [ -n "${2:-}" ]; then launcher=("$2"); else read -ra launcher <<<"${TQ_TARGET_RUNNER:-}"; fi
bits=${3:-} other_dll=${4:-}
windows=false
[ -n "$bits" ] && windows=true
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# A Windows program's text ends its lines with CR LF.
run() { "${launcher[@]}" "$program" "$@" >"$dir/out" 2>"$dir/err"; }
text() { tr -d '\r' <"$1"; }

# holds FILE PART: FILE holds PART, or is empty when PART is.
holds() {
  if [ -z "$2" ]; then [ ! -s "$1" ]; else text "$1" | grep -qF -- "$2"; fi
}

# row STATUS PART ARG...: msf-host ARG... exits STATUS, and standard error holds PART (is
# empty when PART is).
row() {
  local status=$1 part=$2
  shift 2
  run "$@"
  local got=$?
  if [ "$got" != "$status" ] || ! holds "$dir/err" "$part"; then
    echo "FAILED  $*: exit $got (want $status); stderr: $(text "$dir/err") (want: $part)"
    failures=$((failures + 1))
  else
    echo "ok      $*"
  fi
}

# header KEY VALUE ARG...: msf-host --capture FILE ARG... name writes VALUE as the capture
# header's KEY, so the option was read as meant.
header() {
  local key=$1 value=$2 capture=$dir/capture.jsonl
  shift 2
  rm -f "$capture"
  run --capture "$capture" "$@" name
  local got=$?
  if [ "$got" != 0 ] || ! head -n 1 "$capture" | grep -qE "\"$key\":$value[,}]"; then
    echo "FAILED  $* name: exit $got, header $(head -n 1 "$capture" 2>&1) (want \"$key\":$value)"
    failures=$((failures + 1))
  else
    echo "ok      $*: $key $value"
  fi
}

rates="one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400"
ms="a whole number of milliseconds from 1 to 100000"
seconds="a number of seconds from 0.001 to 86400 (such as 30 or 2.5), or 0 for none"

# Whole numbers are decimal; a leading zero means nothing.
header timeoutUnitMs 500 --timeout-unit-ms 0500
header timeoutUnitMs 10 --timeout-unit-ms 010
header baud 9600 --baud 09600
row 2 "--baud: \"0300\" is not $rates" --baud 0300 name
row 2 "--baud: \"0x2580\" is not $rates" --baud 0x2580 name
row 2 "--baud: \"abc\" is not $rates" --baud abc name
row 2 "--baud: \"\" is not $rates" --baud '' name
row 2 "--timeout-unit-ms: \"1e3\" is not $ms" --timeout-unit-ms 1e3 name
row 2 "--timeout-unit-ms: \"0x10\" is not $ms" --timeout-unit-ms 0x10 name
row 2 "--timeout-unit-ms: \"+5\" is not $ms" --timeout-unit-ms +5 name
row 2 "--timeout-unit-ms: \"0\" is not $ms" --timeout-unit-ms 0 name
row 2 "--timeout-unit-ms: \"100001\" is not $ms" --timeout-unit-ms 100001 name
# Seconds are finite decimals, to the millisecond.
for value in 30 2.5 .5 010 0 0.001 86400; do
  row 0 "" --deadline "$value" name
done
for value in nan inf 0x10 1e3 1e-400 0.0001 86400.5 -1 5s; do
  row 2 "--deadline: \"$value\" is not $seconds" --deadline "$value" name
done
# A path or text option's empty value.
row 2 "--plugin: the value is empty: give the plug-in module's path" --plugin '' name
row 2 "--port: the value is empty: give the device's serial port, such as" --port '' read 2
row 2 "--capture: the value is empty: give the file to write the capture to" --capture '' name
# The track is a decimal 16-bit number too.
row 2 "read 0x17: the track must be 2, 3 or 23" --port nowhere read 0x17

# The emulated device: on a pseudo-terminal on Linux, inside the program on Windows.
row 2 "--card: the value is empty: give TRACK2|TRACK3 or TRACK2" --emulate --card '' read 2
  row 2 "--status-noise: the value is empty: give the bytes to send" --emulate --status-noise '' \
    read 2
  row 2 "--unreadable-track: \"4\" is not one of 2, 3" --emulate --unreadable-track 4 read 2
  row 14 "read 3: errReadFailed (-4)" --emulate --unreadable-track 03 read 3
  row 12 "the deadline of 0.05 s passed" --emulate --no-card --deadline 00.050 read 2
  row 0 "read 2: ok (1): 1 byte read" --emulate --card 7 read 2
row 0 "read 23: ok (9): 9 bytes read" --emulate --swipe-delay 0.05 write 23 '12345|678' read 23
row 16 "write 2 \"5\": errWriteFailed (-6)" --emulate --fail-writes write 2 5
if $windows; then
  run --help
  # Windows has no file mode: the help says what keeps a capture from other users instead.
  if text "$dir/out" | grep -qF 0600 || ! text "$dir/out" | grep -qF "access list for this user"; then
    echo "FAILED  --help does not say how Windows protects a capture"
    failures=$((failures + 1))
  fi
  row 2 "no device: give --port COMn or --emulate" read 2
  # A DLL that does not load: the system's words with the path, the number, and for a wrong
  # format the likeliest cause.
  other=$((96 - bits))
  width="it is not a $bits-bit Windows DLL (a $other-bit DLL, or not a DLL at all); Windows error 193"
  echo "not a DLL" >"$dir/text.dll"
  row 3 "cannot load plug-in $dir/text.dll: $width: " --plugin "$dir/text.dll" name
  if ! holds "$dir/err" '\text.dll' || holds "$dir/err" "%1"; then
    echo "FAILED  the path is not in the system's words: $(text "$dir/err")"
    failures=$((failures + 1))
  fi
  if [ -n "$other_dll" ]; then
    row 3 "cannot load plug-in $other_dll: $width" --plugin "$other_dll" name
  else
    echo "SKIPPED a $other-bit DLL: no compiler for it was found"
  fi
  row 3 "cannot load plug-in $dir/none.dll: Windows error 126: " --plugin "$dir/none.dll" name
fi

[ "$failures" -eq 0 ]
