#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# msf-conform's command line and the files it writes: each row's command exits as it should,
# with a message that says why, and leaves what it must not touch as it was. The hosts are
# shell commands that need no port: `true` passes the baseline without the output check.
# TMPDIR is a folder of the test's own, so that the scratch folders can be counted.
#   conform_values_check.sh MSF-CONFORM CONFORM-HOST
# CONFORM-HOST is the test host (conform_host.c), for the rows that need a real host.
set -uo pipefail

conform=$1 host=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
mkdir "$dir/tmp"
export TMPDIR=$dir/tmp
pass=(--no-output-check --watchdog 5 --read "true @PORT@ @TRACK@")

# row STATUS PART ARG...: msf-conform ARG... exits STATUS, and its output or standard error
# holds PART (anything when PART is "").
row() {
  local status=$1 part=$2
  shift 2
  "$conform" "$@" >"$dir/out" 2>"$dir/err"
  local got=$?
  if [ "$got" != "$status" ] || { [ -n "$part" ] && ! cat "$dir/out" "$dir/err" | grep -qF -- "$part"; }; then
    echo "FAIL: msf-conform $*: exit $got, want $status with \"$part\""
    sed 's/^/  /' "$dir/err"
    failures=$((failures + 1))
  fi
}

# holds FILE TEXT: the file holds exactly the text.
holds() {
  if [ "$(cat "$1" 2>/dev/null)" != "$2" ]; then
    echo "FAIL: $1 does not hold \"$2\" any more"
    failures=$((failures + 1))
  fi
}

# The evidence folder: a file there that is neither a capture nor empty is kept, before any
# row runs; the folder is made also when every row passes.
mkdir "$dir/evidence" && echo notes >"$dir/evidence/purge.capture"
row 2 "purge.capture: it is not a capture" "${pass[@]}" --only purge --evidence "$dir/evidence"
holds "$dir/evidence/purge.capture" notes
row 0 "" "${pass[@]}" --only release --evidence "$dir/new/evidence"
[ -d "$dir/new/evidence" ] || { echo "FAIL: --evidence made no folder"; failures=$((failures + 1)); }

# Templates must name the port and the track; the baseline cannot be skipped; --rerun-failed
# and --only are two ways to choose rows; reports that cannot be written are found first.
echo '{"seed": 1, "rows": []}' >"$dir/earlier.json"
row 2 "names no @PORT@ and @TRACK@" --read true
row 2 "the baseline always runs" "${pass[@]}" --skip read=slow
row 2 "give it or --only, not both" "${pass[@]}" --rerun-failed "$dir/earlier.json" --only purge
row 2 "--json: cannot write $dir/none/report.json" "${pass[@]}" --json "$dir/none/report.json"
row 2 "--json and --junit name one file" "${pass[@]}" --json "$dir/r" --junit "$dir/./r"
row 2 '"0" is not a number of seconds from 0.001 to 3600 (such as 30 or 2.5)' --read x --watchdog 0

# The evidence: a read whose output lacks the card's text shows it masked, and cites what
# lands in the buffer; a capture's times count from its row's first open, not from the kit's
# start (slow-swipe, before purge, takes a second).
row 3 'output "track 0000000000000000' --read "echo track 4417123456789113 @PORT@ @TRACK@"
row 3 "(docs/integrators-guide.md#what-lands-in-your-buffer)" --read "echo @PORT@ @TRACK@"
without_purge="$host --without purge @MODULE@ @PORT@"
row 1 "" --read "$without_purge read @TRACK@" --only slow-swipe,purge --swipe-delay 1 \
  --evidence "$dir/times"
first=$(sed -n 3p "$dir/times/purge.capture" | sed 's/^{"us":\([0-9]*\),.*/\1/')
if ! [ "${first:-1000000}" -lt 1000000 ]; then
  echo "FAIL: the purge row's capture has its first call at ${first:-nothing} us"
  failures=$((failures + 1))
fi

# The card spelt apart by a host that reads it and prints it another way: the read fails (no
# word of its output is the card's text), and neither the table nor the JSON report gives the
# card away in the spelling the host gave it.
spelt() {
  local name=$1 filter=$2
  "$conform" --seed 7 --only read --json "$dir/spelt.json" \
    --read "$host @MODULE@ @PORT@ read @TRACK@ | tee $dir/card | $filter | tee $dir/spelt" \
    >"$dir/out" 2>"$dir/err"
  local got=$? spelling
  spelling=$(head -c 24 "$dir/spelt" | sed -z 's/\n/\\x0a/g')
  if [ "$got" != 3 ] || ! grep -qF "succeeded, but its output" "$dir/out" ||
    grep -qF -- "$spelling" "$dir/out" "$dir/spelt.json" ||
    grep -qF -- "$(head -c 12 "$dir/card")" "$dir/out" "$dir/spelt.json"; then
    echo "FAIL: the card spelt as $name: exit $got, or the reports hold \"$spelling\""
    cat "$dir/out"
    failures=$((failures + 1))
  fi
}
spelt "digits and commas" "sed 's/./&, /g'"
spelt "two spaces" "sed 's/./&  /g'"
spelt "hex pairs with a prefix" "od -An -tx1 -v | sed 's/ \\([0-9a-f][0-9a-f]\\)/0x\\1, /g'"
spelt "octal escapes" "od -An -to1 -v | sed 's/ /\\\\/g'"
spelt "no-break spaces" "sed 's/./&\xc2\xa0/g'"
spelt "line breaks" "sed 's/./&\\n/g'"
spelt "fullwidth digits" "sed 's/0/\xef\xbc\x90/g; s/1/\xef\xbc\x91/g; s/2/\xef\xbc\x92/g; s/3/\xef\xbc\x93/g; s/4/\xef\xbc\x94/g; s/5/\xef\xbc\x95/g; s/6/\xef\xbc\x96/g; s/7/\xef\xbc\x97/g; s/8/\xef\xbc\x98/g; s/9/\xef\xbc\x99/g'"
spelt "base64" "base64 -w0"

# What a host prints is bounded, and none of it goes to TMPDIR: a host that prints more than
# 1 MB on either output is ended, and fails its row.
row 3 "read 2: the host printed more than 1 MB on its standard output, and was ended" \
  --read "head -c 3000000 /dev/zero; true @PORT@ @TRACK@"
row 3 "read 2: the host printed more than 1 MB on its standard error, and was ended" \
  --read "yes 1234 >&2 # @PORT@ @TRACK@" --watchdog 60

# A process left in the host's own group is named, ended, and not waited for until the
# watchdog: the row warns well within it. Its sleep's length is this run's own (the shell's
# process number), so that another run of this check on the machine is not taken for it.
start=$SECONDS
left=23.$$
row 0 "the host left process" --no-output-check --watchdog 30 --only release \
  --read "(sleep $left &); true @PORT@ @TRACK@"
if [ $((SECONDS - start)) -ge 20 ] || grep -qs "[s]leep.23\.$$" /proc/[0-9]*/cmdline; then
  echo "FAIL: a child left in the host's group took $((SECONDS - start)) s, or is still running"
  failures=$((failures + 1))
fi

# A signal stops the run and leaves no scratch folder.
"$conform" --no-output-check --read "sleep 10 # @PORT@ @TRACK@" >/dev/null 2>&1 &
sleep 1
kill -TERM $!
wait $!
stopped=$?
if [ "$stopped" != 143 ] || [ -n "$(ls -A "$TMPDIR")" ]; then
  echo "FAIL: after SIGTERM: exit $stopped, want 143; left: $(ls -A "$TMPDIR")"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "every row as it should be"
