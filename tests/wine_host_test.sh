#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# msf-host.exe end to end under Wine: a COM port mapped to the Linux msf-emulator's pty, the
# plug-in DLL beside the program.
#   wine_host_test.sh EMULATOR MSF-HOST-EXE [WINE]
# WINEPREFIX is Wine's own default unless set; TQ_COM is the start of the COM names the cases
# map (com7 unless set: com71, com72, ...). Exits 77 (skipped) when EMULATOR has not been built.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
emulator=$1 program=$2 wine=${3:-wine}
export TQ_COM=${TQ_COM:-com7} WINEPREFIX=${WINEPREFIX:-$HOME/.wine}
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Every host process of one case talks to one emulator, so that what one writes the next reads.
with_emulator() { "$here/with_emulator.sh" "$emulator" "$@"; }

# Runs msf-host.exe on the mapped port; its output lands in $out and $err.
host() { "$wine" "$program" --port "$com" "$@" >"$out" 2>"$err"; }

# A Windows program's text output ends its lines with CR LF.
lines() { tr -d '\r' <"$1"; }

# expect NAME STATUS STDOUT STDERR-PART: checks the last host run.
expect() {
  local name=$1 status=$2 stdout=$3 part=$4 got=$5
  if [ "$got" != "$status" ] || [ "$(lines "$out")" != "$stdout" ] || ! grep -qF -- "$part" "$err"
  then
    fail "$name: exit $got (want $status), stdout '$(lines "$out")' (want '$stdout')," \
      "stderr '$(lines "$err")' (want '$part')"
  fi
}

# The cases, run inside with_emulator.sh: "$0" case NAME COM PORT (PORT the emulator's
# terminal by its Unix path).
run_case() {
  local name=$1
  com=$2 port=$3
  out=$(mktemp) err=$(mktemp)
  trap 'rm -f "$out" "$err"' EXIT
  case $name in
    each-selector)
      # Written by one process, read back by the next, for each selector.
      host write 2 1111; expect "write 2" 0 "" "ok (0): written" $?
      host read 2; expect "read 2 back" 0 "1111" "ok (4): 4 bytes read" $?
      host write 3 222; expect "write 3" 0 "" "ok (0): written" $?
      host read 3; expect "read 3 back" 0 "222" "ok (3)" $?
      host write 2 7 read 2; expect "one byte" 0 "7" "ok (1): 1 byte read" $?
      host write 23 '12345|678' read 23; expect "write and read 23" 0 "12345|678" "ok (9)" $?
      host read 23; expect "read 23 in a new process" 0 "12345|678" "ok (9)" $?
      ;;
    no-card)
      host --timeout-unit-ms 20 read 23
      expect "no card" 12 "" "errNoAnswer (-2): the device did not answer in time" $?
      host --deadline 0.5 read 23
      expect "deadline" 12 "" "errNoAnswer (-2): the deadline of 0.5 s passed" $?
      ;;
    fail-writes)
      host write 2 99; expect "failing write" 16 "" "errWriteFailed (-6)" $?
      host read 2; expect "card kept" 0 "1234" "ok (4)" $?
      ;;
    unreadable)
      host read 3; expect "unreadable track 3" 14 "" "errReadFailed (-4)" $?
      host read 23; expect "both, track 3 unreadable" 0 '1234|' "ok (6)" $?
      ;;
    trace)
      host --trace read 2; expect "trace" 0 "1234" "trace" $?
      for call in "open  mode 0 -> 0" "read  count 1 timeout 10" "purge  -> 0" "close  -> 0"; do
        grep -qF -- "$call" "$err" || fail "trace: no '$call' in $(cat "$err")"
      done
      # --redact masks the card data in the trace and in msf-host's own lines alike.
      host --trace --redact write 2 5599 read 2
      expect "redacted trace" 0 "5599" 'write 2 "0000": ok (0): written' $?
      # Without the trace's times, which a slow run could make 5599.x ms.
      if sed -E 's/^trace +[0-9.]+ ms//' "$err" | grep -qE '5599|[[ ]3[1-9][] ]'; then
        fail "redacted trace: card data in the clear in $(lines "$err")"
      fi
      ;;
    second-user)
      second_user
      ;;
    ports)
      # The mapped COM port is among those listed.
      host ports
      lines "$out" | grep -qE "^$com(:|$)" || fail "ports: stdout '$(lines "$out")' (want $com)"
      host --json ports
      lines "$out" | grep -qF "\"path\":\"$com\"" ||
        fail "ports --json: '$(lines "$out")' (want $com)"
      # Mappings that are no terminal are no ports: /dev/null, a file, a folder.
      local number=61 target
      for target in /dev/null "$out" "$(dirname "$out")"; do
        ln -sfn "$target" "$WINEPREFIX/dosdevices/com$number"
        number=$((number + 1))
      done
      host ports
      ! lines "$out" | grep -qE "^COM6[1-3]" || fail "ports lists what is no terminal: $(lines "$out")"
      rm -f "$WINEPREFIX/dosdevices/com6"[1-3]
      ;;
    journal-lock)
      # An encoder waiting for a card holds its journal against a second one, Windows or Linux.
      printf '1|2\n' >"$out.cards"
      "$wine" "$program" --port "$com" --timeout-unit-ms 300 encode "$out.cards" >/dev/null \
        2>"$out.first" &
      local first=$!
      waits_for "$out.cards.journal" '"outcome":"started"' || fail "journal-lock: no card started"
      host encode "$out.cards"
      expect "second Windows encoder" 2 "" "is in use by another msf-host encode" $?
      "$LINUX_HOST" --emulate encode "$out.cards" >"$out" 2>"$err"
      expect "Linux encoder beside it" 2 "" "is in use by another msf-host encode" $?
      wait "$first"
      # A new journal and capture are kept from other users: Wine gives the access list for
      # this user alone the Unix mode 0640.
      for file in "$out.cards.journal" "$out.capture"; do
        [ -f "$file" ] || host --capture "$out.capture" name
        [ $((0$(stat -c %a "$file") & 07)) -eq 0 ] ||
          fail "$file is mode $(stat -c %a "$file"): other users may read it"
      done
      rm -f "$out.cards" "$out.cards.journal" "$out.first" "$out.capture"
      ;;
    encode)
      printf '1|2\n# a comment\n3|4\n' >"$out.cards"
      host encode "$out.cards"; expect "encode" 0 "" "2 verified, 0 written, 0 failed, 0 skipped" $?
      host encode "$out.cards"; expect "encode resumed" 0 "" "0 verified, 0 written, 0 failed, 2 skipped" $?
      host --verify --json read 23 write 2 77
      lines "$out" | grep -qF '"verify":"verified"' || fail "write --verify --json: '$(lines "$out")'"
      rm -f "$out.cards" "$out.cards.journal"
      # A card file whose name the ANSI code page cannot spell is read all the same.
      printf '1|2\n' >"$out.café Ω.txt"
      host encode "$out.café Ω.txt"; expect "encode café" 0 "" "1 verified, 0 written" $?
      rm -f "$out.café Ω.txt" "$out.café Ω.txt.journal"
      # With nobody to read --json's objects, the run stops after the card in hand.
      printf '1|2\n3|4\n' >"$out.gone"
      "$wine" "$program" --port "$com" --json encode "$out.gone" >/dev/full 2>"$err"
      local status=$?
      : >"$out"
      expect "encode --json >/dev/full" 1 "" "stopped after the card in hand" $status
      [ "$(grep -c '"outcome"' "$out.gone.journal")" = 2 ] ||
        fail "encode --json >/dev/full: the journal holds $(cat "$out.gone.journal")"
      rm -f "$out.gone" "$out.gone.journal"
      # A device as the card file is refused at once, however it is spelt.
      for target in COM9 AUX "\\\\.\\COM9" COM1.txt; do
        host encode "$target"; expect "encode $target" 2 "" "it is a device" $?
      done
      ;;
  esac
  exit "$failures"
}

# A first host holds the port waiting for a card that never comes; a second is refused at
# once, however it spells the port; Ctrl-C (SIGINT through Wine) then ends the first, which
# says so and exits 130.
second_user() {
  local first_err spelling
  first_err=$(mktemp)
  "$wine" "$program" --port "$com" --timeout-unit-ms 5000 --deadline 0 --trace read 23 >/dev/null \
    2>"$first_err" &
  local first=$!
  waits_for "$first_err" "open  mode 0 -> 0"
  # Windows reads COM1 to COM9 as devices in other spellings too (COM8:, C:\COM8, COM8.log):
  # one of them is mapped to the same terminal.
  local short=com${TQ_COM: -1}
  ln -sfn "$port" "$WINEPREFIX/dosdevices/$short"
  short=${short^^}
  for spelling in "$com" "${com,,}" "\\\\?\\$com" "\\\\.\\$com" "$port" "$short" "$short:" \
    "C:\\$short" "$short.log"; do
    "$wine" "$program" --port "$spelling" read 2 >"$out" 2>"$err"
    expect "second user on $spelling" 11 "" "$spelling is in use by another program" $?
  done
  rm -f "$WINEPREFIX/dosdevices/${short,,}"
  kill -0 "$first" 2>/dev/null || fail "second user: the first ended ($(lines "$first_err"))"
  if grep -qa "start.exe" "/proc/$first/cmdline"; then
    echo "Ctrl-C not tried: $wine runs the program in a process of its own" >&2
    kill -TERM "$first"
    wait "$first"
    rm -f "$first_err"
    return
  fi
  kill -INT "$first"
  wait "$first"
  local status=$?
  if [ "$status" != 130 ] || ! grep -qF "interrupted by Ctrl-C (SIGINT)" "$first_err"; then
    fail "Ctrl-C: exit $status (want 130), stderr '$(cat "$first_err")'"
  fi
  grep -qF "close  -> 0" "$first_err" || fail "Ctrl-C: the port was not closed"
  rm -f "$first_err"
}

# waits_for FILE TEXT: until TEXT is in FILE, for at most 30 s.
waits_for() {
  for _ in $(seq 300); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# start_emulator DIR OPTION...: msf-emulator on DIR/port, the COM port mapped to it; sets
# $emulated (its pid) and $com.
start_emulator() {
  local dir=$1
  shift
  "$emulator" --link "$dir/port" "$@" >"$dir/first-line" &
  emulated=$!
  waits_for "$dir/first-line" /dev/ || fail "the emulator $* did not start"
  ln -sfn "$dir/port" "$WINEPREFIX/dosdevices/${TQ_COM,,}"
  com=${TQ_COM^^}
}

# stop_emulator: ends it as a user would and gives its exit status.
stop_emulator() {
  kill -TERM "$emulated"
  wait "$emulated"
}

# The emulator ends while a host waits for its answer: the host names the hang-up.
hang_up() {
  local dir first status
  dir=$(mktemp -d)
  out=$dir/out err=$dir/err
  start_emulator "$dir" --no-card
  "$wine" "$program" --port "$com" --trace read 23 >"$out" 2>"$err" &
  first=$!
  waits_for "$err" "open  mode 0 -> 0" || fail "hang-up: the port did not open"
  stop_emulator
  wait "$first"
  status=$?
  expect "hang-up" 12 "" "errNoAnswer (-2): the device disconnected" "$status"
  rm -rf "$dir" "$WINEPREFIX/dosdevices/${TQ_COM,,}"
}

# A run captured by msf-host.exe (to a file whose name the ANSI code page cannot spell),
# replayed by the Linux msf-emulator to a second run: the same output, the card data masked
# unless the capture was made with --capture-clear, and every write matched.
capture_replay() {
  local dir capture status clear
  dir=$(mktemp -d)
  capture="$dir/Prüfung Ω.jsonl"
  for clear in "" --capture-clear; do
    start_emulator "$dir" --card '1234|5678'
    out=$dir/out err=$dir/err
    host --capture "$capture" $clear write 3 99 read 23
    expect "captured run $clear" 0 "1234|99" "ok (7)" $?
    stop_emulator
    grep -q '"op":"write"' "$capture" || fail "capture: no write in '$capture'"
    if [ -z "$clear" ] && { ! grep -q '"redacted":true' "$capture" || grep -q '"3[1-9]"' "$capture"; }
    then
      fail "capture: card data in the clear in '$capture'"
    fi
    start_emulator "$dir" --replay "$capture"
    host write 3 99 read 23
    expect "replayed run $clear" 0 "$([ -n "$clear" ] && echo '1234|99' || echo '0000|00')" \
      "ok (7)" $?
    stop_emulator
    status=$?
    [ "$status" = 0 ] || fail "replay $clear: the emulator exits $status (want 0, every write matched)"
  done
  rm -rf "$dir" "$WINEPREFIX/dosdevices/${TQ_COM,,}"
}

# A capture is never written to a device, a folder, the plug-in or a file that is not a
# capture: exit 2 with the reason, before the port is opened. What a path is, is what it
# opens: a device-namespace path to a file on a disk is a file, written before the port (COM9,
# not there) fails to open.
capture_refused() {
  local dir target reason file
  dir=$(mktemp -d)
  mkdir "$dir/folder"
  echo "msf-emulator: reset" >"$dir/log.txt"
  out=$dir/out err=$dir/err com=COM9
  for target in "COM9|it is a device" "NUL|it is a device" "\\\\.\\COM9|it is a device" \
    "\\\\?\\NUL|it is a device" "\\\\.\\Z:|it is a device" "/dev/null|it is a device" \
    "$dir/folder|it is a folder" "\\\\.\\Z:${dir//\//\\}\\folder|it is a folder" \
    "$(dirname "$program")/Tq4715.dll|it is the plug-in module in use" \
    "$dir/log.txt|it is not a capture"; do
    reason=${target##*|}
    host --capture "${target%|*}" read 2
    expect "capture to ${target%|*}" 2 "" "$reason" $?
  done
  [ "$(cat "$dir/log.txt")" = "msf-emulator: reset" ] || fail "another program's file emptied"
  for file in new empty; do
    [ "$file" = empty ] && : >"$dir/$file.jsonl"
    host --capture "\\\\.\\Z:${dir//\//\\}\\$file.jsonl" read 2
    expect "capture to \\\\.\\Z:...\\$file.jsonl" 11 "" "cannot open COM9" $?
    grep -q '"redacted":true' "$dir/$file.jsonl" || fail "no capture in $dir/$file.jsonl"
  done
  rm -rf "$dir"
}

# The capture and the journal are one file however Windows spells it (a drive path, the
# \\?\ and \\.\ prefixes, another case): the same-file message, exit 2, before anything is
# made, so nothing is left behind.
same_file() {
  local dir win pair
  dir=$(mktemp -d)
  win="Z:${dir//\//\\}"
  printf '1|2\n' >"$dir/cards.txt"
  out=$dir/out err=$dir/err com=COM9
  for pair in "$dir/run.jsonl|\\\\?\\$win\\run.jsonl" "$dir/run.jsonl|\\\\.\\$win\\run.jsonl" \
    "\\\\?\\$win\\run.jsonl|$win\\RUN.jsonl" "$win\\run.jsonl|\\\\.\\$win\\Run.jsonl"; do
    host --capture "${pair%%|*}" encode "$dir/cards.txt" --journal "${pair#*|}"
    expect "capture ${pair%%|*}, journal ${pair#*|}" 2 "" "--capture and --journal name the same file" $?
    [ -z "$(find "$dir" -iname 'run.jsonl')" ] || fail "same file ${pair#*|}: a file was left behind"
    rm -f "$dir"/[rR][uU][nN].jsonl
  done
  rm -rf "$dir"
}

if [ "${1:-}" = case ]; then
  shift
  emulator= program=$PROGRAM wine=$WINE
  run_case "$@"
fi

if [ ! -x "$emulator" ]; then
  echo "$0: SKIPPED: no Linux msf-emulator at '$emulator' (build the preset 'default' first;" \
    "the Windows presets pass its path as TQ_LINUX_EMULATOR)" >&2
  exit 77
fi
export PROGRAM=$program WINE=$wine LINUX_HOST=$(dirname "$emulator")/msf-host

# Each case maps a COM name of its own (com18 gives com181, com182, ...), so that no case
# meets the port, or the user mutex, of a Wine process an earlier case left ending.
com_base=$TQ_COM cases_run=0
next_com() {
  cases_run=$((cases_run + 1))
  export TQ_COM=$com_base$cases_run
}

# emulator options | case
cases=(
  "--card 1234|5678|each-selector"
  "--no-card|no-card"
  "--card 1234 --fail-writes|fail-writes"
  "--card 1234|5678 --unreadable-track 3|unreadable"
  "--card 1234|trace"
  "--no-card|second-user"
  "--card 1|2|ports"
  "--card 1|2|encode"
  "--no-card|journal-lock"
)
for entry in "${cases[@]}"; do
  name=${entry##*|}
  read -ra options <<<"${entry%|*}"
  echo "--- $name"
  next_com
  with_emulator "${options[@]}" -- "$0" case "$name" @COM@ @PORT@ || fail "case $name"
done

echo "--- hang-up"
next_com
hang_up

echo "--- capture and replay"
next_com
capture_replay
capture_refused
echo "--- same file"
same_file

# The DLL is the one beside the program, whatever the current folder, in a folder whose name
# the ANSI code page cannot spell; a program alone in its folder loads none, even with a
# Tq4715.dll in the current folder, where a search by name would look.
echo "--- the DLL beside the program"
copies=$(mktemp -d)
mkdir "$copies/Prüfung Ω" "$copies/alone"
cp "$program" "$(dirname "$program")/Tq4715.dll" "$copies/Prüfung Ω/"
cp "$program" "$copies/alone/"
out=$(cd "${TMPDIR:-/tmp}" && "$wine" "$copies/Prüfung Ω/$(basename "$program")" name 2>&1 |
  tr -d '\r')
[ "$out" = msf ] || fail "name from another folder: '$out'"
(cd "$copies/Prüfung Ω" && "$wine" "$copies/alone/$(basename "$program")" name >/dev/null 2>&1)
status=$?
[ "$status" = 3 ] || fail "no DLL beside the program: exit $status (want 3)"
rm -rf "$copies"

[ "$failures" -eq 0 ] && echo "all cases passed"
[ "$failures" -eq 0 ]
