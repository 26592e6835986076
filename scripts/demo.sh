#!/usr/bin/env bash
# The main job: builds the plug-in module and shows where it is.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target Tq4715
module=$root/build/default/bin/Tq4715.so
echo "built: $module"
file "$module" 2>/dev/null || true
