#!/usr/bin/env bash
# Checks the built plug-in module as a host and a packager see it: the one export, no
# dependency beyond the C library, and the hardening of a shipped shared library.
# Usage: check_module.sh PATH/Tq4715.so
set -u
module=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
[ "$exports" = "addDevice" ] || fail "exports are not just addDevice: $(echo $exports)"

needed=$(readelf -dW "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
[ "$needed" = "libc.so.6" ] || fail "NEEDED is not just libc.so.6: $(echo $needed)"

dynamic=$(readelf -dW "$module")
grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "no immediate binding"
grep -q 'TEXTREL' <<<"$dynamic" && fail "text relocations: code is not position-independent"

segments=$(readelf -lW "$module")
grep -q 'GNU_RELRO' <<<"$segments" || fail "no RELRO segment"
stack=$(grep 'GNU_STACK' <<<"$segments")
[ -n "$stack" ] || fail "no GNU_STACK header"
grep -qE 'RWE' <<<"$stack" && fail "executable stack"

nm -D --undefined-only "$module" | grep -q '__stack_chk_fail' || fail "no stack protector"

if [ "$failures" -eq 0 ]; then
  echo "module ok: exports addDevice only, needs libc.so.6 only, hardened"
fi
exit $((failures > 0))
