#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""The component group Files of the installer: every file under TREE, a component each, in
name order, in folders as in the tree below INSTALLDIR, each folder removed at uninstall. Every name follows from the file's
path alone (wixl-heat draws its folders' at random), so the same tree gives the same installer,
and a file keeps its component's GUID from one version to the next, as Windows Installer wants.
Usage: files_wxs.py TREE NAMESPACE-UUID WIN64(yes|no) > files.wxs"""
import hashlib
import os
import sys
import uuid
from xml.sax.saxutils import quoteattr


def key(kind, path):
    return kind + hashlib.sha256(path.encode()).hexdigest()[:40]


def main():
    tree, namespace, win64 = sys.argv[1], uuid.UUID(sys.argv[2]), sys.argv[3]
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
             "  <Fragment>", '    <DirectoryRef Id="INSTALLDIR">']
    components = []

    def folder(relative, depth):
        pad = "  " * depth
        full = os.path.join(tree, relative)
        # Each folder is removed at uninstall once empty, those that hold only folders too.
        component = key("k", relative)
        components.append(component)
        guid = str(uuid.uuid5(namespace, "folder " + relative.replace(os.sep, "/"))).upper()
        lines.append('%s<Component Id=%s Guid="%s" Win64="%s">' % (
            pad, quoteattr(component), guid, win64))
        lines.append("%s  <CreateFolder/>" % pad)
        lines.append('%s  <RemoveFolder Id=%s On="uninstall"/>' % (pad, quoteattr(key("r", relative))))
        lines.append("%s</Component>" % pad)
        for name in sorted(os.listdir(full)):
            path = os.path.join(relative, name) if relative else name
            if os.path.isdir(os.path.join(full, name)):
                lines.append("%s<Directory Id=%s Name=%s>" % (pad, quoteattr(key("d", path)),
                                                               quoteattr(name)))
                folder(path, depth + 1)
                lines.append("%s</Directory>" % pad)
            else:
                component = key("c", path)
                components.append(component)
                guid = str(uuid.uuid5(namespace, path.replace(os.sep, "/"))).upper()
                lines.append('%s<Component Id=%s Guid="%s" Win64="%s">' % (
                    pad, quoteattr(component), guid, win64))
                lines.append('%s  <File Id=%s KeyPath="yes" Source=%s/>' % (
                    pad, quoteattr(key("f", path)), quoteattr(path)))
                lines.append("%s</Component>" % pad)

    folder("", 3)
    lines += ["    </DirectoryRef>", "  </Fragment>", "  <Fragment>",
              '    <ComponentGroup Id="Files">']
    lines += ['      <ComponentRef Id="%s"/>' % component for component in components]
    lines += ["    </ComponentGroup>", "  </Fragment>", "</Wix>"]
    print("\n".join(lines))


if __name__ == "__main__":
    main()
