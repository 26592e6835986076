#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Installs the build of every target this machine has and writes its archive to dist/, with
# SHA256SUMS: Tq4715-VERSION-linux-{x86_64,i386,aarch64,armhf}.tar.gz and
# Tq4715-VERSION-{windows-i686,windows-x86_64}.zip with the Windows installers beside them
# (Tq4715-VERSION-windows-ARCH.msi, from the same installed tree), and the Debian packages
# tq4715_VERSION_{amd64,i386,arm64,armhf}.deb with python3-tq4715_VERSION_all.deb. The builds
# are the targets' own presets (default, linux-NAME, mingw-ARCH), which scripts/test.sh has
# built and tested: what ships is what was tested, and the archive and the Debian package of a
# target come from one build. A build not made yet is made here. The same commit gives the
# same bytes.
# Usage: scripts/package.sh [--build-dir DIR] [--dist DIR] [--only TARGET,...] | --help
#   (--build-dir builds each target afresh in DIR/TARGET, without its suites, to show that
#   another folder gives the same bytes; --only packages just those targets, such as
#   linux-x86_64,windows-x86_64, each with its Debian package)
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$root/scripts/debian.sh"
cd "$root"

builds=""
dist=$root/dist
only=""
known=",linux-x86_64,windows-i686,windows-x86_64,"
for name in "${linux_cross_targets[@]}"; do known+="linux-$name,"; done
usage="usage: scripts/package.sh [--build-dir DIR] [--dist DIR] [--only TARGET,...]
  --build-dir DIR  build each target afresh there, without its suites (by default the
                   targets' own builds, where scripts/test.sh ran their suites)
  --dist DIR       where the archives, the Debian packages and SHA256SUMS go (dist)
  --only TARGETS   just these targets, each with its Debian package; the targets:
                   ${known:1:-1}"
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) builds=$(realpath -m "$2") && shift 2 ;;
    --dist) dist=$(realpath -m "$2") && shift 2 ;;
    --only) only=",$2," && shift 2 ;;
    -h | --help) echo "$usage" && exit 0 ;;
    *) echo "$usage" >&2 && exit 2 ;;
  esac
done
# Whether TARGET (linux-x86_64, windows-i686, ...) is to be packaged.
wanted() { [ -z "$only" ] || [[ $only == *",$1,"* ]]; }
IFS=, read -ra asked <<<"${only#,}"
for target in "${asked[@]}"; do
  [[ $known == *",$target,"* ]] ||
    { echo "--only: \"$target\" is not a target (${known:1:-1})" >&2; exit 2; }
done

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2
  exit 2
fi
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "warning: uncommitted changes are packaged with the time of $(git log -1 --format=%h)" >&2
fi
export TZ=UTC
umask 022

# Writes folder NAME under STAGE as DIST/NAME.tar.gz or DIST/NAME.zip, by name order.
archive() {
  local stage=$1 name=$2 kind=$3
  find "$stage/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  chmod -R u+rwX,go+rX,go-w "$stage/$name"
  if [ "$kind" = tar.gz ]; then
    tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --format=gnu \
      --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name" | gzip -9 -n >"$dist/$name.tar.gz"
  else
    # -X: no owners or extra times; the DOS times are UTC here.
    (cd "$stage" && find "$name" | LC_ALL=C sort | zip -q -X -9 -@ "$dist/$name.zip")
  fi
}

packaged=() left_out=()
# The preset of TARGET (linux-x86_64, windows-i686, ...), and the folder of its build.
preset_of() {
  case $1 in
    linux-x86_64) echo default ;;
    windows-*) echo "mingw-${1#windows-}" ;;
    *) echo "$1" ;;
  esac
}
build_of() { if [ -n "$builds" ]; then echo "$builds/$1"; else echo "$root/build/$(preset_of "$1")"; fi; }

# Makes sure TARGET's build is there and up to date: its preset's own folder, where the suites
# ran (nothing to do after scripts/test.sh), or a fresh folder under --build-dir.
build_target() {
  local target=$1 preset build
  preset=$(preset_of "$target") build=$(build_of "$target")
  if [ -n "$builds" ]; then
    cmake --preset "$preset" -B "$build" -DTQ_BUILD_TESTS=OFF >/dev/null
  else
    cmake --preset "$preset" >/dev/null
  fi
  cmake --build "$build" -j "$jobs" >/dev/null
}

# Installs TARGET's build into a folder of its own and archives that folder.
package() {
  local target=$1 build kind=tar.gz version name
  build=$(build_of "$target")
  [[ $target == windows-* ]] && kind=zip
  echo "packaging $target from $build"
  build_target "$target"
  version=$(sed -n 's/^TQ_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
  name=Tq4715-$version-$target
  rm -rf "$build/stage"
  cmake --install "$build" --prefix "$build/stage/$name" >/dev/null
  archive "$build/stage" "$name" "$kind"
  packaged+=("$target")
  if [ "$kind" = zip ]; then
    installer "$build/stage/$name" "${target#windows-}" "$version" "$dist/$name.msi"
  fi
}

# The Windows installer of an installed tree, when wixl and python3-olefile are there.
installer() {
  if ! command -v wixl >/dev/null; then
    left_out+=("$(basename "$4") (no wixl: install wixl)")
  elif ! /usr/bin/python3 -c 'import olefile' 2>/dev/null; then
    left_out+=("$(basename "$4") (no python3-olefile)")
  else
    "$root/scripts/msi/make_msi.sh" "$@"
    packaged+=("msi-$2")
  fi
}

mkdir -p "$dist"
rm -f "$dist"/Tq4715-*.tar.gz "$dist"/Tq4715-*.zip "$dist"/Tq4715-*.msi "$dist"/tq4715_*.deb "$dist"/python3-tq4715_*.deb \
  "$dist/SHA256SUMS"
# The Linux targets: the native one, then those of the cross compilers this machine has.
linux_targets=()
wanted linux-x86_64 && linux_targets+=(x86_64:amd64)
for name in "${linux_cross_targets[@]}"; do
  wanted "linux-$name" || continue
  missing=$(cross_missing "$name")
  if [ -z "$missing" ]; then
    linux_targets+=("$name:${cross_deb_arch[$name]}")
  else
    left_out+=("linux-$name and its Debian package (no $missing)")
  fi
done
for target in "${linux_targets[@]}"; do
  package "linux-${target%:*}"
done
if ! command -v dpkg-shlibdeps >/dev/null; then
  left_out+=("the Debian packages (no dpkg-shlibdeps: install dpkg-dev)")
else
  debian_version=
  for target in "${linux_targets[@]}"; do
    build=$(build_of "linux-${target%:*}")
    deb_package "$build" "${target#*:}" && packaged+=("deb-${target#*:}")
    debian_version=$(sed -n 's/^TQ_PACKAGE_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
  done
  # The Python binding, for every architecture at once, beside the module's packages.
  if [ -n "$debian_version" ]; then
    if deb_python_package "$debian_version"; then
      packaged+=(deb-python3)
    else
      left_out+=("python3-tq4715 (pip did not build it: python3-pip, -setuptools, -wheel?)")
    fi
  fi
fi
for arch in i686 x86_64; do
  if ! wanted "windows-$arch"; then
    continue
  elif ! have_mingw_compiler "$arch"; then
    left_out+=("windows-$arch (no $arch-w64-mingw32-g++-posix)")
  elif ! command -v zip >/dev/null; then
    left_out+=("windows-$arch (no zip)")
  else
    package "windows-$arch"
  fi
done

shopt -s nullglob  # a package left out leaves no name behind
(cd "$dist" && sha256sum -- Tq4715-* tq4715_*.deb python3-tq4715_*.deb >SHA256SUMS)
echo
(cd "$dist" && ls -l Tq4715-* tq4715_*.deb python3-tq4715_*.deb SHA256SUMS)
summary="packaged in $dist: ${packaged[*]}"
if [ "${#left_out[@]}" -gt 0 ]; then
  printf -v missing '%s, ' "${left_out[@]}"
  summary+="; LEFT OUT: ${missing%, }"
fi
echo "$summary"
