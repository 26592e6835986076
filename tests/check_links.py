#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""Checks that every relative link in the given Markdown files names a file or folder that
exists, and that every anchor (#section) names a heading of its target, as a Markdown viewer
makes them: lower case, punctuation dropped, spaces turned into hyphens, repeats numbered.

Usage: check_links.py FILE.md...   Exit 0 when every link resolves, 1 otherwise."""
import re
import sys
from pathlib import Path

LINK = re.compile(r"\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text):
    """The lines outside fenced code blocks."""
    fenced = False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield line


def slug(heading):
    text = re.sub(r"`|\*\*|__", "", heading.strip().lower())
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    for line in prose_lines(path.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if match:
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def broken_links(path):
    for line in prose_lines(path.read_text(encoding="utf-8")):
        for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a URL: not ours to check here
            name, _, anchor = target.partition("#")
            resolved = (path.parent / name).resolve() if name else path.resolve()
            if not resolved.exists():
                yield f"{path}: {target}: no such file"
            elif anchor and resolved.suffix == ".md" and anchor not in anchors(resolved):
                yield f"{path}: {target}: no heading #{anchor} in {resolved.name}"


def main(files):
    problems = [problem for name in files for problem in broken_links(Path(name))]
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"links: {len(files)} files checked, {len(problems)} broken")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
