#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""Makes an MSI that wixl built the same bytes from the same commit: wixl writes a random
package code (the summary's revision number) and the time of the build (its creation and
last-saved times) into the summary information, whatever the source says. This puts the
package code given and the release's time (SOURCE_DATE_EPOCH) in their place, in the stream
as it is (the same sizes), so nothing else in the file moves.
Usage: pin_summary.py MSI PACKAGE-CODE EPOCH"""
import struct
import sys

import olefile

STREAM = "\x05SummaryInformation"
REVISION, CREATED, SAVED = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64
# 100 ns units between 1601-01-01 and 1970-01-01.
FILETIME_1970 = 116444736000000000


def pinned(data, code, epoch):
    data = bytearray(data)
    (section,) = struct.unpack_from("<I", data, 44)
    _, count = struct.unpack_from("<II", data, section)
    found = set()
    for index in range(count):
        pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * index)
        at = section + offset
        (kind,) = struct.unpack_from("<I", data, at)
        if pid == REVISION and kind == VT_LPSTR:
            (size,) = struct.unpack_from("<I", data, at + 4)
            text = ("{%s}" % code.upper()).encode("ascii") + b"\0"
            if len(text) != size:
                sys.exit("pin_summary.py: the revision number is %d bytes, not %d" % (size, len(text)))
            data[at + 8:at + 8 + size] = text
            found.add(pid)
        elif pid in (CREATED, SAVED) and kind == VT_FILETIME:
            struct.pack_into("<Q", data, at + 4, FILETIME_1970 + epoch * 10000000)
            found.add(pid)
    if found != {REVISION, CREATED, SAVED}:
        sys.exit("pin_summary.py: the summary lacks %s" % sorted({REVISION, CREATED, SAVED} - found))
    return bytes(data)


def main():
    path, code, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with olefile.OleFileIO(path, write_mode=True) as msi:
        msi.write_stream(STREAM, pinned(msi.openstream(STREAM).read(), code, epoch))


if __name__ == "__main__":
    main()
