#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Runs a command against a msf-emulator of its own:
#   with_emulator.sh EMULATOR [EMULATOR-OPTION...] -- COMMAND [ARG...]
# starts EMULATOR --link DIR/port with the options (DIR a fresh temporary folder), waits for
# its first line, and replaces every argument @PORT@ in COMMAND by the link's path. With
# TQ_COM (e.g. com7) and WINEPREFIX set, it first links $WINEPREFIX/dosdevices/$TQ_COM to the
# port and replaces @COM@ by the port's Windows name (COM7). It then runs COMMAND, stops the
# emulator, removes what it made, and exits with COMMAND's status; 77 (a skipped test) when
# EMULATOR is not there, 1 when it does not start. TQ_TARGET_RUNNER, when set, is what runs
# EMULATOR (e.g. "qemu-aarch64 -L /usr/aarch64-linux-gnu" for an ARM build).
set -uo pipefail

usage() {
  echo "usage: $0 EMULATOR [EMULATOR-OPTION...] -- COMMAND [ARG...]" >&2
  exit 2
}

[ $# -ge 1 ] || usage
emulator=$1
shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
[ $# -ge 2 ] || usage
shift

if [ ! -x "$emulator" ]; then
  echo "$0: SKIPPED: no emulator at $emulator (build the Linux preset 'default' first)" >&2
  exit 77
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/with_emulator.XXXXXX") || exit 1
pid=
com_link=
cleanup() {
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  [ -z "$com_link" ] || rm -f "$com_link"
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

port=$dir/port
read -ra runner <<<"${TQ_TARGET_RUNNER:-}"
"${runner[@]}" "$emulator" --link "$port" "${options[@]}" >"$dir/first-line" &
pid=$!
# The first line comes at once; a loaded machine gets 30 s.
for _ in $(seq 300); do
  if [ -n "$(head -n 1 "$dir/first-line")" ] && [ -L "$port" ]; then
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "$0: $emulator did not start (exit $?)" >&2
    pid=
    exit 1
  fi
  sleep 0.1
done
if [ ! -L "$port" ]; then
  echo "$0: $emulator printed no port within 30 s" >&2
  exit 1
fi

com=
if [ -n "${TQ_COM:-}" ] && [ -n "${WINEPREFIX:-}" ]; then
  com_link=$WINEPREFIX/dosdevices/${TQ_COM,,}
  mkdir -p "$WINEPREFIX/dosdevices"
  ln -sfn "$port" "$com_link" || exit 1
  com=${TQ_COM^^}
fi

command=()
for word in "$@"; do
  case $word in
    @PORT@) command+=("$port") ;;
    @COM@) command+=("$com") ;;
    *) command+=("$word") ;;
  esac
done
"${command[@]}"
