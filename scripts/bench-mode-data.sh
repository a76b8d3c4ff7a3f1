#!/usr/bin/env bash
# The mode data reader against grep and its limits on generated files of 1, 64 and 512 MiB
# (in /tmp, removed afterwards): builds bench_mode_data in the x86_64 build and prints every
# ratio as min/median/max over interleaved pairs, the reader's peak memory and the verdict.
# scripts/bench-all.sh runs it in both builds.
#   scripts/bench-mode-data.sh                       the three sizes
#   scripts/bench-mode-data.sh --sizes 1,64 --pairs 21
#   scripts/bench-mode-data.sh --other build/x86_64/bin/bench_mode_data   (side by side)
#   BUILD_DIR=build/modes-x86_64 scripts/bench-mode-data.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build/x86_64}"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset x86_64 -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target bench_mode_data >/dev/null
exec "$build/bin/bench_mode_data" "$@"
