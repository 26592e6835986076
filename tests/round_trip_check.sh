#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Writes track 2, track 3 and both, and reads each back, with msf-host: on its own emulated
# device (--emulate), and on msf-emulator's pseudo-terminal (--port). TQ_TARGET_RUNNER, when
# set, is what runs the programs (qemu-user for a build of another architecture).
#   round_trip_check.sh WITH_EMULATOR EMULATOR MSF-HOST
set -uo pipefail
read -ra runner <<<"${TQ_TARGET_RUNNER:-}"
commands=(write 2 4111 read 2 write 3 5678 read 3 write 23 '1234|90' read 23)
want=$'4111\n5678\n1234|90'

# check HOW HOST OPTION...: HOST OPTION... runs the commands and reads back what it wrote.
check() {
  local how=$1 got
  shift
  got=$("${runner[@]}" "$@" "${commands[@]}")
  if [ "$got" = "$want" ]; then
    echo "ok      $how: tracks 2, 3 and 23 written and read back"
  else
    echo "FAILED  $how: read back [${got//$'\n'/ / }], want [${want//$'\n'/ / }]"
    return 1
  fi
}

if [ "$1" = --port ]; then
  check "msf-host --port on msf-emulator" "$3" --port "$2"
  exit
fi
with_emulator=$1 emulator=$2 host=$3
status=0
check "msf-host --emulate" "$host" --emulate || status=1
"$with_emulator" "$emulator" --card '1|2' -- "$0" --port @PORT@ "$host" || status=1
exit "$status"
