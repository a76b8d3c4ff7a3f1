#!/usr/bin/env bash
# The mode data reader's ratio goals (docs/bench-mode-data.md) on generated files of 1, 64
# and 512 MiB (in /tmp, removed afterwards): the reader against one read() into a fresh
# buffer, and grep against the reader. Builds bench_mode_data in the x86_64 build
# (BUILD_DIR for another) and runs it; scripts/bench-all.sh runs both builds.
#   scripts/bench-mode-data.sh                       the three sizes, 3 processes
#   scripts/bench-mode-data.sh --sizes 1,64 --pairs 21 --processes 5
#   BUILD_DIR=build/i686 scripts/bench-mode-data.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build/x86_64}"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset x86_64 -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target bench_mode_data >/dev/null
exec "$build/bin/bench_mode_data" "$@"
