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
# /usr/lib/debug by build ID (where gdb looks for it), the manual pages compressed, the
# bindings among the documents, the licence also in the machine-readable copyright file, a
# Debian changelog, and the lintian overrides.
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
  if [ -d "$stage/usr/share/tq4715/bindings" ]; then
    mv "$stage/usr/share/tq4715/bindings" "$doc/bindings"
    rmdir "$stage/usr/share/tq4715"
  fi
  deb_copyright >"$doc/copyright"
  deb_changelog "$version" | gzip -9n >"$doc/changelog.gz"
  mkdir -p "$stage/usr/share/lintian/overrides"
  cp "$root/scripts/debian/lintian-overrides" "$stage/usr/share/lintian/overrides/tq4715"
  chmod -R u+rwX,go+rX,go-w "$stage"
}

# The Python binding as a package of its own, python3-tq4715 (Architecture: all), written to
# DIST/python3-tq4715_VERSION_all.deb: the tq4715 package of bindings/python/ where Debian's
# Python packages go, built by setuptools as pip builds it (python3-pip, python3-setuptools,
# python3-wheel), and byte-compiled at installation as Debian's Python packages are. VERSION
# is the Debian version (1.2.0~dev).
deb_python_package() {
  local version=$1 work stage doc site status=0 python
  echo "packaging python3-tq4715 for Debian"
  # Debian's Python, whose setuptools and wheel Debian packages, may not be the first on PATH.
  python=$(command -v /usr/bin/python3 || command -v python3)
  work=$(mktemp -d)
  stage=$work/stage doc=$work/stage/usr/share/doc/python3-tq4715
  site=$stage/usr/lib/python3/dist-packages
  # setuptools builds inside the source folder: a copy of it, without the tests.
  cp -r "$root/bindings/python" "$work/source"
  rm -rf "$work/source/tests" "$work/source/tests.cmake"
  find "$work/source" -name '__pycache__' -prune -exec rm -rf {} +
  if "$python" -m pip wheel --no-build-isolation --no-deps --no-index -q -w "$work" \
    "$work/source" >/dev/null; then
    mkdir -p "$site" "$doc" "$stage/DEBIAN"
    unzip -q -d "$site" "$work"/tq4715-*.whl
    # The packaging system owns these files, not pip: no RECORD for pip to remove them by.
    rm -f "$site"/tq4715-*.dist-info/RECORD
    cp "$root/bindings/python/README.md" "$doc/README.md"
    deb_copyright >"$doc/copyright"
    deb_changelog "$version" | sed '1s/^tq4715 /python3-tq4715 /' | gzip -9n >"$doc/changelog.gz"
    deb_python_scripts "$stage/DEBIAN"
    deb_python_control "$stage" "$version"
    chmod -R u+rwX,go+rX,go-w "$stage"
    find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    dpkg-deb --root-owner-group -Zxz --build "$stage" \
      "$dist/python3-tq4715_${version}_all.deb" >/dev/null || status=1
  else
    status=1
  fi
  rm -rf "$work"
  return "$status"
}

deb_python_control() {
  local stage=$1 version=$2
  cat >"$stage/DEBIAN/control" <<EOF
Package: python3-tq4715
Source: tq4715
Version: $version
Architecture: all
Maintainer: $deb_maintainer
Installed-Size: $(du -sk --apparent-size "$stage/usr" | cut -f1)
Depends: python3:any, python3-serial, tq4715 (>= $version)
Section: python
Priority: optional
Description: magnetic-stripe reader/writer plug-in - Python 3 binding
 Tq4715 is a device plug-in for a card reader/writer of tracks 2 and 3 of a
 magnetic stripe: a module that a host application loads and drives through
 its one export, addDevice, and a channel of the host's own.
 .
 This package holds tq4715, its binding for Python 3: the module loaded
 with ctypes, a Device class that reads and writes cards, a serial-port
 channel over pyserial, and an example host (python3 -m tq4715).
EOF
  (cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
}

# The maintainer scripts of Debian's Python packages: the modules byte-compiled after
# installation, and what was compiled removed before the package is.
deb_python_scripts() {
  cat >"$1/postinst" <<'EOF'
#!/bin/sh
set -e
if command -v py3compile >/dev/null 2>&1; then
	py3compile -p python3-tq4715
fi
EOF
  cat >"$1/prerm" <<'EOF'
#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
	py3clean -p python3-tq4715
else
	dpkg -L python3-tq4715 | sed -En -e '/^(.*)\/(.+)\.py$/s,,rm "\1/__pycache__/\2".*,e'
	find /usr/lib/python3/dist-packages/ -type d -name __pycache__ -empty -print0 | xargs --null --no-run-if-empty rmdir
fi
EOF
  chmod 755 "$1/postinst" "$1/prerm"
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
