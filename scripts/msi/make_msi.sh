#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Makes the Windows installer of an installed tree (cmake --install of a mingw-* build) with
# wixl, the same bytes from the same commit: every file of the tree, by name order, into
# Program Files\Tq4715\, and the Start menu's shortcuts (tq4715.wxs). scripts/package.sh makes
# the MSIs beside the zips; the Wine suite makes one of the build it tests.
#   make_msi.sh TREE ARCH VERSION OUTPUT
# ARCH i686 or x86_64; VERSION the project's (1.2.0-dev: the installer's version is 1.2.0).
# SOURCE_DATE_EPOCH is the release's time. Needs wixl and python3-olefile.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(realpath "$1") arch=$2 version=$3 output=$(realpath -m "$4")
: "${SOURCE_DATE_EPOCH:?set to the release time}"

# Each architecture is a product of its own, so the two install side by side; a version's
# product code and a build's package code follow from them, so a rebuild gives the same ones.
case $arch in
  x86_64) upgrade=c888917c-9e4a-4011-aae6-7a19ae1747cd shortcuts=b7a3dfbd-ff8b-4c43-b02d-c6602f7fa1cd
    wixl_arch=x64 win64=yes program_files=ProgramFiles64Folder ;;
  i686) upgrade=495a3d56-fd28-4678-b6b4-4494d481a871 shortcuts=8d1f0a52-3c7e-4d9b-9a47-0e6b2f5c1d38
    wixl_arch=x86 win64=no program_files=ProgramFilesFolder ;;
  *) echo "make_msi.sh: ARCH is i686 or x86_64, not $arch" >&2 && exit 2 ;;
esac
numbers=${version%%-*}
uuid_of() { /usr/bin/python3 -c 'import sys, uuid; print(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2]))' "$upgrade" "$1"; }
product=$(uuid_of "product $numbers") package=$(uuid_of "package $version $SOURCE_DATE_EPOCH")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/files_wxs.py" "$tree" "$upgrade" "$win64" >"$work/files.wxs"
# wixl takes the files' paths relative to the folder it runs in.
(cd "$tree" && wixl -a "$wixl_arch" -D Version="$numbers" -D ProductCode="$product" \
  -D PackageCode="$package" -D UpgradeCode="$upgrade" -D ShortcutsCode="$shortcuts" \
  -D Win64="$win64" -D ProgramFiles="$program_files" -D Architecture="$arch" \
  -o "$output" "$here/tq4715.wxs" "$work/files.wxs")
/usr/bin/python3 "$here/pin_summary.py" "$output" "$package" "$SOURCE_DATE_EPOCH"
