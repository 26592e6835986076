#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Checks a built manual page against its program: it renders without a single warning, and
# every option the program's --help lists is described in the page's OPTIONS, and the other
# way round.
# Usage: check_man_page.sh PROGRAM PAGE   (77: no groff to render it with; TQ_TARGET_RUNNER,
# when set, runs PROGRAM)
set -euo pipefail
program=$1 page=$2
command -v groff >/dev/null || { echo "no groff: cannot render $page" >&2; exit 77; }

warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "$page renders with warnings:" >&2
  echo "$warnings" >&2
  exit 1
fi
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "man -l $page warns: $warnings" >&2; exit 1; }
fi

# The option each entry defines: the first long option on a line that starts one.
defined() { awk 'match($0, /--[a-z][a-z0-9-]*/) { print substr($0, RSTART, RLENGTH) }' | sort -u; }
read -ra runner <<<"${TQ_TARGET_RUNNER:-}"
in_help=$("${runner[@]}" "$program" --help | grep -E '^ +-' | defined)
in_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | grep -E '^\\fB-' | defined)
if [ "$in_help" != "$in_page" ]; then
  echo "options of $program --help (<) and of $page (>) differ:" >&2
  diff <(echo "$in_help") <(echo "$in_page") >&2 || true
  exit 1
fi
echo "$page: renders cleanly, $(echo "$in_page" | wc -l) options as in --help"
