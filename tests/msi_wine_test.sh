#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The Windows installer under Wine, as an office installs it: this build's installed tree made
# into an MSI (scripts/msi/make_msi.sh, as scripts/package.sh does), installed with
# msiexec /i /qn over an older version in a fresh prefix (the one fixture), then one table of
# checks on what it installed (among them the installed station's port picker, and its page in
# headless Chromium, on COM7 mapped to the Linux build's msf-emulator), and msiexec /x, which
# must leave no file of ours in Program Files and the users' own journals where they were.
#   msi_wine_test.sh BUILD-DIR ARCH WINE [LINUX-MSF-EMULATOR]
# Exits 77 (skipped) without wixl or python3-olefile.
set -uo pipefail

build=$1 arch=$2 wine=$3 emulator=${4:-}
root=$(cd "$(dirname "$0")/.." && pwd)
command -v wixl >/dev/null || { echo "no wixl: install wixl" >&2; exit 77; }
/usr/bin/python3 -c 'import olefile' 2>/dev/null || { echo "no python3-olefile" >&2; exit 77; }
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
version=$(sed -n 's/^TQ_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
station= journals=()
cleanup() {
  [ -n "$station" ] && kill "$station" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The fixture: the installer of this build, installed into a prefix of its own.
cmake --install "$build" --prefix "$work/tree" >/dev/null || exit 1
"$root/scripts/msi/make_msi.sh" "$work/tree" "$arch" "$version" "$work/Tq4715.msi" || exit 1
wineboot --init >/dev/null 2>&1
wineserver -p60
# An older version first, which the build's replaces (a major upgrade).
"$root/scripts/msi/make_msi.sh" "$work/tree" "$arch" 1.0.0 "$work/older.msi" || exit 1
"$wine" msiexec /i "Z:${work//\//\\}\\older.msi" /qn || { echo "FAILED: msiexec /i 1.0.0 exit $?" >&2; exit 1; }
"$wine" msiexec /i "Z:${work//\//\\}\\Tq4715.msi" /qn || { echo "FAILED: msiexec /i exit $?" >&2; exit 1; }
drive=$WINEPREFIX/drive_c
folder=$(ls -d "$drive/Program Files"*/Tq4715 2>/dev/null | head -n 1)
[ -n "$folder" ] || { echo "FAILED: nothing in Program Files" >&2; exit 1; }
bin=$folder/bin

# The station's API as the page calls it: the address's token exchanged for a session, whose
# secret goes with every request in X-Tq4715-Session. call() gives the answer's object.
cat >"$work/station_client.py" <<'PY'
import json, sys, time, urllib.error, urllib.request
address = sys.argv[1]
base = address.split("/?token=")[0]
class Stay(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None
try:
    urllib.request.build_opener(Stay).open(address, timeout=30)
    sys.exit("the token's exchange did not redirect")
except urllib.error.HTTPError as error:
    secret = error.headers["Location"].split("#session=")[1]
def call(path, body=None, kind="application/json"):
    request = urllib.request.Request(base + path, data=body,
                                     headers={"X-Tq4715-Session": secret, "Content-Type": kind})
    try:
        return json.loads(urllib.request.urlopen(request, timeout=60).read())
    except urllib.error.HTTPError as error:
        return json.loads(error.read() or b"{}")
PY

# Starts the installed station with these arguments, and waits for its address.
start_station() {
  "$wine" "$bin/msf-station.exe" "$@" >"$work/address" 2>"$work/err" &
  station=$!
  for _ in $(seq 300); do
    grep -q token "$work/address" 2>/dev/null && break
    sleep 0.1
  done
}

stop_station() {
  kill -INT "$station"
  wait "$station"
  local status=$?
  station=
  return "$status"
}

# Where a shortcut leads: the Windows path it holds, on the prefix's drive.
shortcut_target() {
  strings "$1" | grep -m1 -E '^[A-Z]:\\.*msf-station\.exe$' | sed -E 's|^C:|'"$drive"'|; s|\\|/|g'
}

check_shortcut() {
  local link target
  link=$(find "$drive" -name "Tq4715 Station.lnk" | head -n 1)
  [ -n "$link" ] || { fail "no Start menu shortcut \"Tq4715 Station\""; return; }
  target=$(shortcut_target "$link")
  [ -n "$target" ] && [ -f "$target" ] || fail "the shortcut leads to '$target', which is not there"
  strings -el "$link" | grep -qx -- "--open" || fail "the shortcut does not start the station with --open"
  for name in "Tq4715 on Windows" "Tq4715 documents"; do
    [ -n "$(find "$drive" -name "$name.lnk")" ] || fail "no shortcut \"$name\""
  done
}

check_host() {
  local out
  out=$("$wine" "$bin/msf-host.exe" --emulate write 23 '12345|678' read 23 2>"$work/err" | tr -d '\r')
  [ "$out" = "12345|678" ] || fail "msf-host.exe --emulate: '$out' ($(cat "$work/err"))"
}

# The installed station on the emulated device: a read and a batch through its API, then Ctrl-C.
check_station() {
  start_station --emulate --card '4000|55'
  local answers
  answers=$(/usr/bin/python3 - "$(tr -d '\r' <"$work/address")" "$work" <<'PY'
import sys; sys.path.insert(0, sys.argv[2]); from station_client import *
print(call("/api/read", b'{"track":23}')["data"])
call("/api/batch?track=23&verify=true&retries=2", b"11|22\n33|44\n", "application/octet-stream")
for _ in range(300):
    last = call("/api/device")["last"]
    if last.startswith("batch"):
        break
    time.sleep(0.1)
print(last.split(": ", 1)[-1])
PY
)
  [ "$(sed -n 1p <<<"$answers")" = "4000|55" ] ||
    fail "msf-station.exe --emulate: read '$answers' ($(cat "$work/err"))"
  [[ $(sed -n 2p <<<"$answers") == "Done: 2 verified, 0 written, 0 failed"* ]] ||
    fail "msf-station.exe --emulate: batch '$answers'"
  # Its batch file and journal, in the user's own %LOCALAPPDATA%.
  mapfile -t journals < <(find "$drive/users" -path "*/AppData/Local/tq4715/station/*.journal")
  [ "${#journals[@]}" -gt 0 ] || fail "no journal in %LOCALAPPDATA%\\tq4715\\station"
  stop_station
  local status=$?
  [ "$status" = 130 ] && grep -qF "the port is given back" "$work/err" ||
    fail "msf-station.exe on Ctrl-C: exit $status, '$(cat "$work/err")'"
}

# A cancel from the page ends a read that waits for a slow swipe at once.
check_cancel() {
  start_station --emulate --swipe-delay 20
  local answer
  answer=$(/usr/bin/python3 - "$(tr -d '\r' <"$work/address")" "$work" <<'PY'
import sys, threading; sys.path.insert(0, sys.argv[2]); from station_client import *
answers = []
reading = threading.Thread(target=lambda: answers.append(call("/api/read", b'{"track":2}')))
reading.start()
while call("/api/device")["state"] != "reading":
    time.sleep(0.05)
began = time.monotonic()
call("/api/cancel", b"{}")
reading.join(10)
print("%.1f %s" % (time.monotonic() - began, answers[0]["message"] if answers else "no answer"))
PY
)
  stop_station
  local took=${answer%% *}
  [[ $answer == *cancel* ]] && [ "${took%.*}" -lt 2 ] ||
    fail "a cancel did not end the read at once: '$answer' ($(cat "$work/err"))"
}

# Started with neither --port nor --emulate, as the Start menu's shortcut starts it: the
# page's picker lists COM7, mapped to an msf-emulator's pseudo-terminal, and takes it; a read
# and a verified write go through it, and the next start takes it again from the settings.
check_picker() {
  if [ ! -x "$emulator" ]; then
    echo "skipped check_picker: no msf-emulator of the Linux build ('$emulator')"
    return
  fi
  "$emulator" --link "$work/reader" --card '6011|77' >"$work/emulator.out" 2>&1 &
  local emulated=$!
  for _ in $(seq 100); do [ -L "$work/reader" ] && break; sleep 0.1; done
  ln -sfn "$work/reader" "$WINEPREFIX/dosdevices/com7"
  local answer
  for start in first next; do
    start_station
    answer=$(/usr/bin/python3 - "$(tr -d '\r' <"$work/address")" "$work" "$start" <<'PY'
import sys; sys.path.insert(0, sys.argv[2]); from station_client import *
reader = call("/api/reader")
listed = [port["path"] for port in reader["ports"]]
if sys.argv[3] == "first":
    assert reader["chosen"] is None and "COM7" in listed, reader
    reader = call("/api/reader", b'{"port":"COM7"}')
assert reader["chosen"] == {"port": "COM7"}, reader
print(call("/api/read", b'{"track":23}')["data"],
      call("/api/write", b'{"track":23,"text":"6011|78","verify":true}')["result"],
      call("/api/read", b'{"track":23}')["data"])
PY
)
    stop_station
    [ "$answer" = "6011|77 ok 6011|78" ] || [ "$start" = next ] ||
      fail "the picker's COM7 ($start start): '$answer' ($(cat "$work/err"))"
    [ "$start" = first ] || [ "$answer" = "6011|78 ok 6011|78" ] ||
      fail "COM7 remembered for the next start: '$answer' ($(cat "$work/err"))"
  done
  kill "$emulated" 2>/dev/null
  wait "$emulated" 2>/dev/null
  rm -f "$WINEPREFIX/dosdevices/com7"
}

# The installed station on COM7, mapped to msf-emulator, driven from Linux's headless Chromium:
# the browser test's stories of a read, a verified write, and a batch stopped and resumed.
check_browser() {
  if [ ! -x "$emulator" ]; then
    echo "skipped check_browser: no msf-emulator of the Linux build ('$emulator')"
    return
  fi
  local folder
  folder=$(find "$drive/users" -path "*/AppData/Local/tq4715/station" -type d | head -n 1)
  TQ_STATION_WINE=$wine TQ_LINUX_EMULATOR=$emulator TQ_STATION_FOLDER=$folder \
    /usr/bin/python3 "$root/tests/station_browser_test.py" "$bin/msf-station.exe" "$work/shots" \
    "read a card" "write both tracks with verify" "stop and resume" >"$work/browser.log" 2>&1
  local status=$?
  rm -f "$WINEPREFIX/dosdevices/com7"
  case $status in
    0) sed -n 's/^PASS /  passed: /p' "$work/browser.log" ;;
    77) echo "skipped check_browser: $(tail -n 1 "$work/browser.log")" ;;
    *) fail "the installed station in Chromium: $(tail -n 30 "$work/browser.log")" ;;
  esac
}

# The older version is gone: one Tq4715 in the system's list of programs, this build's.
check_upgrade() {
  local listed
  listed=$(for view in "" "\\Wow6432Node"; do
    "$wine" reg query "HKLM\\Software$view\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null
  done | tr -d '\r' | sed -n 's/^ *DisplayName *REG_SZ *\(Tq4715 .*\)/\1/p' | sort -u)
  [ "$listed" = "Tq4715 ${version%%-*}" ] || fail "installed after the upgrade: '$listed'"
}

# msiexec /x: no file of ours left, the users' journals (the station's batch) kept.
check_uninstall() {
  "$wine" msiexec /x "Z:${work//\//\\}\\Tq4715.msi" /qn || fail "msiexec /x exit $?"
  local left
  left=$(find "$drive/Program Files"* -ipath "*tq4715*" 2>/dev/null)
  [ -z "$left" ] || fail "left in Program Files after msiexec /x: $left"
  [ -z "$(find "$drive" -name "*Tq4715*.lnk")" ] || fail "shortcuts left after msiexec /x"
  local journal
  for journal in "${journals[@]}"; do
    [ -f "$journal" ] || fail "msiexec /x removed a user's journal: $journal"
  done
}

for check in check_upgrade check_shortcut check_host check_station check_cancel check_picker check_browser check_uninstall; do
  before=$failures
  "$check"
  [ "$failures" = "$before" ] && echo "ok      $check"
done
exit "$((failures > 0))"
