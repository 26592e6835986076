# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# The Debian packages, sourced by scripts/package.sh. deb_package BUILD ARCH installs BUILD (a
# target's build, laid out for Debian by its preset: the module in lib/<multiarch>/tq4715/, the
# same build the archive comes from) for the prefix /usr and writes DIST/tq4715_VERSION_ARCH.deb
# with dpkg-deb. Uses package.sh's $root, $dist and SOURCE_DATE_EPOCH; the same commit gives
# the same bytes.

# The address in the packages' Maintainer field; set it to your own when you redistribute them.
deb_maintainer=${TQ_DEB_MAINTAINER:-"The Tq4715 authors <tq4715@example.org>"}

deb_package() {
  local build=$1 arch=$2 multiarch libdir version stage
  multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  echo "packaging tq4715 for Debian $arch from $build"
  libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [ "$libdir" != "lib/$multiarch" ]; then
    echo "$build installs to $libdir, not lib/$multiarch: configure it with its preset" >&2
    return 1
  fi
  version=$(sed -n 's/^TQ_PACKAGE_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
  stage=$build/deb
  rm -rf "$stage"
  DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
  deb_lay_out "$stage" "$multiarch" "$version"
  deb_control "$stage" "$arch" "$version"
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$dist/tq4715_${version}_$arch.deb" >/dev/null
}

# Adapts what `cmake --install` wrote to Debian's rules: the modules' debug information under
# /usr/lib/debug by build ID (where gdb looks for it), the manual pages compressed, the licence
# also in the machine-readable copyright file, a Debian changelog, and the lintian overrides.
deb_lay_out() {
  local stage=$1 multiarch=$2 version=$3 doc=$1/usr/share/doc/tq4715 module id
  # The module and the checked module beside it.
  for module in "$stage/usr/lib/$multiarch/tq4715/"Tq4715{,-checked}.so; do
    if [ -f "$module.debug" ]; then
      id=$(readelf -n "$module" | sed -n 's/^ *Build ID: *//p')
      mkdir -p "$stage/usr/lib/debug/.build-id/${id:0:2}"
      mv "$module.debug" "$stage/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    fi
  done
  [ -d "$stage/usr/share/man" ] && find "$stage/usr/share/man" -type f -exec gzip -9n {} +
  deb_copyright >"$doc/copyright"
  deb_changelog "$version" | gzip -9n >"$doc/changelog.gz"
  mkdir -p "$stage/usr/share/lintian/overrides"
  cp "$root/scripts/debian/lintian-overrides" "$stage/usr/share/lintian/overrides/tq4715"
  chmod -R u+rwX,go+rX,go-w "$stage"
}

deb_copyright() {
  cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tq4715

Files: *
Copyright: 2026 The Tq4715 authors
License: MIT

License: MIT
EOF
  # The licence's text, blank lines written as " ." as the format asks.
  sed -n '/^Permission/,$p' "$root/LICENSE" | sed -e 's/^$/./' -e 's/^/ /'
}

# The Debian changelog of a native package: one entry for this version; the project's own
# changes are in CHANGELOG.md beside it.
deb_changelog() {
  cat <<EOF
tq4715 ($1) unstable; urgency=medium

  * Release $1: see CHANGELOG.md in this folder for what changed.

 -- $deb_maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
EOF
}

deb_control() {
  local stage=$1 arch=$2 version=$3 depends size description
  depends=$(deb_depends "$stage" "$arch")
  size=$(du -sk --apparent-size "$stage/usr" | cut -f1)
  mkdir -p "$stage/DEBIAN"
  if [ -x "$stage/usr/bin/msf-host" ]; then
    description="magnetic-stripe reader/writer plug-in, with its reference host and emulator
 Tq4715 is a device plug-in for a card reader/writer of tracks 2 and 3 of a
 magnetic stripe: a module that a host application loads and drives through
 its one export, addDevice, and a channel of the host's own.
 .
 This package holds the module and the checked module (which reports a
 host's channel faults), the C headers for hosts, the CMake and
 pkg-config packages, msf-host (a reference host for serial ports and an
 emulated device), msf-emulator (an emulated reader/writer on a
 pseudo-terminal, and the replay of a capture), msf-conform (grades a
 host program against the duties of a real port) and msf-station (an
 encoding station: a page in this machine's browser that reads, writes
 and encodes batches of cards)."
  else
    description="magnetic-stripe reader/writer plug-in, for $arch hosts
 Tq4715 is a device plug-in for a card reader/writer of tracks 2 and 3 of a
 magnetic stripe: a module that a host application loads and drives through
 its one export, addDevice, and a channel of the host's own.
 .
 This package holds the $arch module and the checked module, the C headers
 for hosts, and the CMake and pkg-config packages."
  fi
  cat >"$stage/DEBIAN/control" <<EOF
Package: tq4715
Version: $version
Architecture: $arch
Maintainer: $deb_maintainer
Installed-Size: $size
${depends:+Depends: $depends
}Section: libs
Priority: optional
Description: $description
EOF
  (cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
}

# The cross C++ runtime's shlibs name no version; the files need the runtime that brought the
# newest symbol version they use (GLIBCXX_3.4.29: libstdc++6 (>= 11)), as this machine's
# libstdc++6 symbols file gives it (the same GCC release as the cross compilers). Prints that
# as a local shlibs line, nothing when no file uses the C++ runtime.
deb_cross_libstdcxx() {
  local newest version
  newest=$(objdump -T "$@" 2>/dev/null | grep -o 'GLIBCXX_[0-9.]*' | sort -uV | tail -n 1)
  [ -n "$newest" ] || return 0
  version=$(sed -n "s/^ $newest@$newest \([^ ]*\).*/\1/p" /var/lib/dpkg/info/libstdc++6:*.symbols |
    head -n 1)
  [ -z "$version" ] || echo "libstdc++ 6 libstdc++6 (>= $version)"
}

# The shared libraries the package's programs and module need, as Debian package names and
# versions (dpkg-shlibdeps, which wants a debian/control of its own to run in). A package for
# another architecture than this machine's is checked against the cross compiler's libraries
# in /usr/GNU-TYPE/lib, whose packages (libc6-arm64-cross, ...) describe them as the target's
# own (libc6:arm64 (>= 2.36)), or, in a symbols file, by their own name
# (libgcc-s1-arm64-cross): both are named as a package of that architecture names them.
deb_depends() {
  local stage=$1 arch=$2 work files cross=() gnu_type
  mapfile -t files < <(find "$stage/usr" -type f \( -path '*/bin/*' -o -name 'Tq4715*.so' \))
  work=$(mktemp -d)
  if [ "$arch" != "$(dpkg-architecture -qDEB_BUILD_ARCH)" ]; then
    gnu_type=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    deb_cross_libstdcxx "${files[@]}" >"$work/shlibs.local"
    cross=("-l/usr/$gnu_type/lib" "-L$work/shlibs.local")
  fi
  mkdir "$work/debian"
  printf 'Source: tq4715\n\nPackage: tq4715\nArchitecture: any\n' >"$work/debian/control"
  # Its one complaint, that the files are not in a debian/ tree, is beside the point here.
  (cd "$work" && dpkg-shlibdeps "${cross[@]}" -O "${files[@]}" 2> >(
    grep -v "should already be installed in their package's directory" >&2)) |
    sed -n "s/^shlibs:Depends=//p" | sed -e "s/:$arch\b//g" -e "s/-$arch-cross\b//g"
  local status=$?
  rm -rf "$work"
  return "$status"
}
