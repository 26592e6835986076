#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
# Checks a built manual page against its program: it renders without a single warning;
# every option the program's --help lists is described in the page's OPTIONS, and the other
# way round; the page's EXIT STATUS and the help's "Exit status:" list the same statuses; and
# every range of values the page gives an option ("1 to 100000", "2 or 3", "one of 1200,
# 2400, ...") the help gives it too.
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

help=$("${runner[@]}" "$program" --help)
# The page's text with its font changes and zero-width escapes left out.
plain() { sed -e 's/\\f[BIRP]//g' -e 's/\\&//g'; }
# The whole numbers of a text that are not part of a word, a negative number or a decimal.
numbers() { grep -oP '(?<![-\w.])\d+(?![\w.]\w)' | sort -nu; }
help_statuses=$(echo "$help" | sed -n '/^Exit status:/,$p' | numbers)
# Requests (".RS 4") hold numbers that are no statuses.
page_statuses=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$page" | grep -v '^\.' | plain | numbers)
if [ -z "$page_statuses" ] || [ "$help_statuses" != "$page_statuses" ]; then
  echo "exit statuses of $program --help (<) and of $page (>) differ:" >&2
  diff <(echo "$help_statuses") <(echo "$page_statuses") >&2 || true
  exit 1
fi

# Each option's entry on one line: "--option: its text".
help_entries() {
  awk '/^ +-/ { if (entry != "") print entry; entry = $0; next }
       /^ +/ && entry != "" { entry = entry " " $0; next }
       { if (entry != "") print entry; entry = "" }
       END { if (entry != "") print entry }'
}
page_entries() {
  awk '/^-/ { entry = $0; next } /^\.RE/ { if (entry != "") print entry; entry = ""; next }
       entry != "" && !/^\./ { entry = entry " " $0 }'
}
# The ranges an entry gives, one a line: "--baud: 50 to 4000000". A remark in parentheses
# without a digit ("(the default)") does not break a list.
ranges() {
  perl -ne 'next unless /(--[a-z][a-z0-9-]*)/; my $option = $1; s/ ?\([^()\d]*\)//g;
    print "$option: $1 to $2\n" while /(\d+(?:\.\d+)?) to (\d+(?:\.\d+)?)/g;
    print "$option: $1 or $2\n" while /(?<![-\w.])(\d+) or (\d+)(?![\w.]\w)/g;
    while (/one of ((?:\d+, )+\d+)/g) { (my $list = $1) =~ s/ //g; print "$option: one of $list\n" }' |
    sort -u
}
help_ranges=$(echo "$help" | help_entries | ranges)
page_ranges=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | plain | page_entries | ranges)
missing=$(comm -23 <(echo "$page_ranges") <(echo "$help_ranges"))
if [ -n "$missing" ]; then
  echo "ranges that $page gives and $program --help does not:" >&2
  echo "$missing" >&2
  exit 1
fi
echo "$page: renders cleanly, $(echo "$in_page" | wc -l) options as in --help, exit statuses" \
  "$(echo "$page_statuses" | paste -sd ' ') and $(echo "$page_ranges" | grep -c .) ranges as there"
