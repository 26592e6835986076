#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Checks the release archives and Debian packages in DIST as an integrator receives them: the
# checksums, the files each must hold (the licence in every one), every module stripped with
# its debug file beside it and linked to it by name and checksum, every module driven through
# the loaded-module suite of the matching test build (the DLLs under Wine, with their version
# information read back), the links of every archive's documents, each Linux msf-host run
# from the unpacked archive (the ARM ones under qemu-user), the programs' hardening, the Linux
# x86-64 archive used as installed; lintian on each package, the amd64 package unpacked into a
# scratch root and used as installed (tests/install_test.sh --installed), and the ARM ones'
# msf-host run; python3-tq4715 beside them, and its example host reading through the amd64
# package's module.
# Given a second folder from another run (of every target or of some), it also checks that each
# of that run's files is byte for byte the same as this run's.
# Usage: tests/package_test.sh DIST [OTHER_DIST]   (the test builds in build/ must exist)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/common.sh"
dist=$(cd "$1" && pwd)
other=${2:+$(cd "$2" && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The section's bytes in hex, as objdump -s prints them (address and text columns dropped).
section_hex() {
  "$1" -s -j .gnu_debuglink "$2" 2>/dev/null |
    awk '/^ [0-9a-f]+ / {sub(/^ [0-9a-f]+ /, ""); line = substr($0, 1, 35); gsub(/ /, "", line);
                          printf "%s", line}'
}
# CRC-32 of a file, in the byte order the debug link stores it (from gzip's trailer).
crc32_hex() { gzip -c "$1" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n'; }

# MODULE is stripped, and MODULE.debug holds its debug information, linked by name and CRC.
check_split() {
  local module=$1 objdump=$2 debug=$1.debug link name_hex
  [ -f "$debug" ] || { fail "no ${debug##*/} beside ${module##*/}"; return; }
  "$objdump" -h "$module" | grep -q '\.debug_' && fail "$module still holds debug sections"
  "$objdump" -h "$debug" | grep -q '\.debug_info' || fail "$debug holds no debug information"
  link=$(section_hex "$objdump" "$module")
  name_hex=$(printf '%s' "${debug##*/}" | od -An -tx1 | tr -d ' \n')
  [[ $link == "$name_hex"00* ]] || fail "${module##*/}'s debug link does not name ${debug##*/}"
  [ "${link: -8}" = "$(crc32_hex "$debug")" ] ||
    fail "${module##*/}'s debug link does not match the checksum of ${debug##*/}"
}

# The test build (a folder under build/) of the Linux target linux-NAME, and what runs its
# programs here (nothing, or qemu-user for the ARM ones).
test_build() { if [ "$1" = linux-x86_64 ]; then echo default; else echo "$1"; fi; }
runner_of() { if [ -n "${cross_triplet[${1#linux-}]:-}" ]; then cross_run_prefix "${1#linux-}"; fi; }

# Runs the loaded-module suite of BUILD (a folder under build/) against MODULE.
module_suite() {
  local build=$root/build/$1 module=$2 suite runner
  read -ra runner <<<"$(runner_of "$1")"
  suite=$(ls "$build"/bin/tq_module_tests{,.exe} 2>/dev/null | head -n 1)
  [ -n "$suite" ] || { fail "no loaded-module suite in $build: run its preset first"; return; }
  if [[ $suite == *.exe ]]; then
    TQ_MODULE=$(winepath -w "$module" 2>/dev/null) wine "$suite" --gtest_brief=1 >"$work/log" 2>&1
  else
    TQ_MODULE=$module "${runner[@]}" "$suite" --gtest_brief=1 >"$work/log" 2>&1
  fi || { cat "$work/log"; fail "the loaded-module suite fails on $module"; return; }
  echo "loaded-module suite of build/$1 passes on the archive's ${module##*/}"
}

# The checked module beside MODULE passes the checks the module does: its debug file (when
# SPLIT is split), check_module.sh or check_dll.sh, and the loaded-module suite of BUILD.
check_checked() {
  local checked=${1%/*}/Tq4715-checked.${1##*.} objdump=$2 build=$3 split=$4
  [ -f "$checked" ] || { fail "no ${checked##*/} beside $1"; return; }
  [ "$split" = split ] && check_split "$checked" "$objdump"
  case $checked in
    *.so) "$root/tests/check_module.sh" "$checked" >/dev/null || fail "$checked fails check_module.sh" ;;
    *.dll) "$root/tests/check_dll.sh" "$checked" "$objdump" >/dev/null ||
      fail "$checked fails check_dll.sh" ;;
  esac
  module_suite "$build" "$checked"
}

# FILE's version information, read back under Wine by the mingw-ARCH test build's reader,
# against that build's description of the file (its cache entry ENTRY).
check_version_info() {
  local arch=$1 file=$2 kind=$3 entry=$4 cache=$root/build/mingw-$1/CMakeCache.txt
  local reader=$root/build/mingw-$arch/bin/tq_version_info.exe
  [ -f "$reader" ] || { fail "no $reader: run the mingw-$arch preset first"; return; }
  wine "$reader" "$(winepath -w "$file" 2>/dev/null)" "$kind" \
    "$(sed -n "s/^$entry=//p" "$cache")" || fail "$file: version information"
}

cd "$dist" || exit 1
sha256sum --quiet -c SHA256SUMS || fail "SHA256SUMS does not match the archives"
mapfile -t archives < <(ls Tq4715-*.tar.gz Tq4715-*.zip 2>/dev/null)
[ "${#archives[@]}" -gt 0 ] || fail "no archives in $dist"

export WINEPREFIX=${WINEPREFIX:-$root/build/wine} WINEDEBUG=-all
# With a server that outlives each program by a minute: Debian's leaves at once (-p0), and the
# next program could meet it on its way out.
have_wine() {
  command -v wine >/dev/null && { [ -f "$WINEPREFIX/system.reg" ] || wineboot --init; } &&
    { wineserver -p60 </dev/null >/dev/null 2>&1 || true; }
}
for archive in "${archives[@]}"; do
  name=${archive%.tar.gz}
  name=${name%.zip}
  # Tq4715-VERSION-TARGET, VERSION perhaps with a suffix of its own (1.2.0-dev).
  [[ $name =~ -((linux|windows)-[^-]+)$ ]] || { fail "$archive: no target in its name"; continue; }
  target=${BASH_REMATCH[1]}
  echo "--- $archive"
  mkdir -p "$work/$target"
  case $archive in
    *.tar.gz) tar -C "$work/$target" -xzf "$archive" ;;
    *.zip) unzip -q -d "$work/$target" "$archive" ;;
  esac
  top=$work/$target/$name
  for file in include/tq4715/device_record.h include/tq4715/channel_ops.h \
    share/doc/tq4715/README.md share/doc/tq4715/LICENSE share/doc/tq4715/CHANGELOG.md \
    share/tq4715/bindings/python/README.md; do
    [ -f "$top/$file" ] || fail "$archive lacks $file"
  done
  mapfile -t documents < <(find "$top/share/doc/tq4715" -name '*.md')
  python3 "$root/tests/check_links.py" "${documents[@]}" >/dev/null ||
    fail "$archive: links in the installed documents"
  programs=()
  if [ -f "$top/bin/msf-host" ]; then
    programs=("$top/bin/msf-host" "$top/bin/msf-emulator")
    for file in share/man/man1/msf-host.1 share/man/man1/msf-emulator.1 \
      share/man/man1/msf-conform.1; do
      [ -f "$top/$file" ] || fail "$archive lacks $file"
    done
    if [[ $target == linux-* ]]; then
      for file in bin/msf-station share/man/man1/msf-station.1; do
        [ -f "$top/$file" ] || fail "$archive lacks $file"
      done
    fi
  fi
  case $target in
    linux-*)
      module=$(find "$top" -name Tq4715.so)
      [ -n "$module" ] || { fail "$archive holds no Tq4715.so"; continue; }
      check_split "$module" objdump
      "$root/tests/check_module.sh" "$module" "" "${programs[@]}" >"$work/log" ||
        { cat "$work/log"; fail "$archive fails check_module.sh"; }
      build=$(test_build "$target")
      module_suite "$build" "$module"
      check_checked "$module" objdump "$build" split
      ;;
    windows-*)
      arch=${target#windows-}
      module=$top/bin/Tq4715.dll
      [ -f "$module" ] || { fail "$archive holds no bin/Tq4715.dll"; continue; }
      check_split "$module" "$arch-w64-mingw32-objdump"
      "$root/tests/check_dll.sh" "$module" "$arch-w64-mingw32-objdump" >/dev/null ||
        fail "$module fails check_dll.sh"
      if ! have_wine; then
        echo "SKIPPED: no wine to load $archive's DLL and read its version"
        continue
      fi
      module_suite "mingw-$arch" "$module"
      check_checked "$module" "$arch-w64-mingw32-objdump" "mingw-$arch" split
      check_version_info "$arch" "$module" dll CMAKE_PROJECT_DESCRIPTION:STATIC
      check_version_info "$arch" "$top/bin/msf-host.exe" app TQ_HOST_DESCRIPTION:INTERNAL
      ;;
  esac
  if [[ $target == linux-* && -f $top/bin/msf-host ]]; then
    card='1234567890|12345'
    read -ra runner <<<"$(runner_of "$target")"
    got=$(cd "$work" && "${runner[@]}" "$top/bin/msf-host" --emulate --card "$card" read 23 \
      2>"$work/log")
    [ "$got" = "$card" ] && echo "the archive's msf-host finds its module and reads $got" ||
      { cat "$work/log"; fail "the archive's msf-host read '$got', not '$card'"; }
    version=${name#Tq4715-}
    version=${version%-"$target"}
    out=$("${runner[@]}" "$top/bin/msf-host" --version)
    [ "$out" = "msf-host $version" ] || fail "$archive's msf-host --version says '$out'"
    if [ "$target" = linux-x86_64 ]; then
      "$root/tests/install_test.sh" --installed "$top" || fail "the unpacked $archive"
    fi
  fi
done

# A Debian package: lintian finds nothing to warn of, the licence is its copyright file, and
# the module passes the checks and the suite its archive does.
check_deb() {
  local deb=$1 arch unpacked module file out version
  arch=${deb%.deb}
  arch=${arch##*_}
  echo "--- $deb"
  if command -v lintian >/dev/null; then
    out=$(lintian --fail-on error,warning "$deb" 2>&1) ||
      { echo "$out"; fail "lintian reports errors or warnings on $deb"; }
  else
    echo "SKIPPED: no lintian to check $deb"
  fi
  unpacked=$work/deb-$arch
  dpkg-deb -x "$deb" "$unpacked"
  for file in usr/include/tq4715/device_record.h usr/include/tq4715/channel_ops.h \
    usr/share/doc/tq4715/copyright usr/share/doc/tq4715/changelog.gz usr/share/doc/tq4715/LICENSE \
    usr/share/doc/tq4715/bindings/python/README.md; do
    [ -f "$unpacked/$file" ] || fail "$deb lacks /$file"
  done
  grep -q "Permission is hereby granted" "$unpacked/usr/share/doc/tq4715/copyright" ||
    fail "$deb's copyright file does not hold the licence"
  module=$(find "$unpacked/usr/lib" -path '*-linux-gnu*/tq4715/Tq4715.so')
  [ -n "$module" ] || { fail "$deb holds no /usr/lib/<multiarch>/tq4715/Tq4715.so"; return; }
  local target=linux-x86_64 name programs=() runner
  for name in "${linux_cross_targets[@]}"; do
    [ "${cross_deb_arch[$name]}" = "$arch" ] && target=linux-$name
  done
  [ -f "$unpacked/usr/bin/msf-host" ] &&
    programs=("$unpacked/usr/bin/msf-host" "$unpacked/usr/bin/msf-emulator")
  "$root/tests/check_module.sh" "$module" "" "${programs[@]}" >"$work/log" ||
    { cat "$work/log"; fail "$deb fails check_module.sh"; }
  module_suite "$(test_build "$target")" "$module"
  check_checked "$module" objdump "$(test_build "$target")" nosplit
  if [ "${#programs[@]}" -gt 0 ]; then
    for file in msf-host.1.gz msf-emulator.1.gz msf-conform.1.gz msf-station.1.gz; do
      [ -f "$unpacked/usr/share/man/man1/$file" ] || fail "$deb lacks its manual page $file"
    done
    [ -x "$unpacked/usr/bin/msf-station" ] || fail "$deb lacks msf-station"
    version=${deb#tq4715_}
    version=${version%_*}
    version=${version//\~/-} # Debian's 1.2.0~dev is msf-host's 1.2.0-dev
    read -ra runner <<<"$(runner_of "$target")"
    out=$("${runner[@]}" "$unpacked/usr/bin/msf-host" --version)
    [ "$out" = "msf-host $version" ] || fail "the packaged msf-host --version says '$out'"
    out=$(cd "$work" && "${runner[@]}" "$unpacked/usr/bin/msf-host" --emulate read 23 2>"$work/log") &&
      [ "$out" = "|" ] || { cat "$work/log"; fail "the packaged msf-host --emulate read 23 gave '$out'"; }
    echo "the packaged msf-host${runner:+ (under ${runner[0]})} runs --emulate read 23"
  fi
  if [ "$arch" = amd64 ]; then
    "$root/tests/install_test.sh" --installed "$unpacked/usr" || fail "the unpacked $deb"
  fi
}
mapfile -t debs < <(ls tq4715_*.deb 2>/dev/null)
for deb in "${debs[@]}"; do
  check_deb "$deb"
done

# The Python binding's package: lintian, what it depends on, the package where Debian's Python
# finds it, and its example host reading a card through the amd64 package's module.
check_python_deb() {
  local deb=$1 unpacked=$work/deb-python3 out version python module
  echo "--- $deb"
  if command -v lintian >/dev/null; then
    out=$(lintian --fail-on error,warning "$deb" 2>&1) ||
      { echo "$out"; fail "lintian reports errors or warnings on $deb"; }
  fi
  version=${deb#python3-tq4715_}
  version=${version%_all.deb}
  out=$(dpkg-deb -f "$deb" Architecture Depends)
  [ "$out" = "Architecture: all
Depends: python3:any, python3-serial, tq4715 (>= $version)" ] || fail "$deb's control: $out"
  dpkg-deb -x "$deb" "$unpacked"
  for file in usr/lib/python3/dist-packages/tq4715/__init__.py \
    usr/lib/python3/dist-packages/tq4715/py.typed usr/share/doc/python3-tq4715/copyright \
    usr/share/doc/python3-tq4715/changelog.gz; do
    [ -f "$unpacked/$file" ] || fail "$deb lacks /$file"
  done
  python=$(command -v /usr/bin/python3 || command -v python3)
  module=$(find "$work/deb-amd64/usr/lib" -path '*/tq4715/Tq4715.so' 2>/dev/null)
  if [ -z "$module" ] || ! "$python" -c 'import serial' 2>/dev/null; then
    echo "SKIPPED: the packaged binding's read (no amd64 package or no python3-serial)"
    return
  fi
  out=$(cd "$work" && PYTHONPATH=$unpacked/usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 \
    "$root/tests/with_emulator.sh" "$root/build/default/bin/msf-emulator" --card '1234|5678' -- \
    "$python" -m tq4715 --module "$module" --port @PORT@ read 23 2>"$work/log")
  [ "$out" = "1234|5678" ] || { cat "$work/log"; fail "the packaged binding read '$out'"; }
  echo "the packaged binding reads 1234|5678 through the packaged module"
}
mapfile -t python_debs < <(ls python3-tq4715_*.deb 2>/dev/null)
[ "${#debs[@]}" -eq 0 ] || [ "${#python_debs[@]}" -eq 1 ] ||
  fail "not one python3-tq4715 package beside the others: ${python_debs[*]}"
for deb in "${python_debs[@]}"; do
  check_python_deb "$deb"
done
debs+=("${python_debs[@]}")

# The other run may have made some of the targets only: each of its files, and its sums,
# must be the same as this run's.
if [ -n "$other" ]; then
  mapfile -t again < <(cd "$other" &&
    ls Tq4715-*.tar.gz Tq4715-*.zip tq4715_*.deb python3-tq4715_*.deb 2>/dev/null)
  [ "${#again[@]}" -gt 0 ] || fail "no archives in $other"
  for archive in "${again[@]}"; do
    cmp -s "$archive" "$other/$archive" || fail "$archive differs between the two runs"
  done
  grep -vxFf SHA256SUMS "$other/SHA256SUMS" >/dev/null &&
    fail "the sums of $other/SHA256SUMS are not all in SHA256SUMS"
  [ "$failures" -eq 0 ] && echo "two package runs gave byte-identical archives and packages"
fi

if [ "$failures" -eq 0 ]; then
  echo "archives ok: ${archives[*]} ${debs[*]}"
fi
exit $((failures > 0))
