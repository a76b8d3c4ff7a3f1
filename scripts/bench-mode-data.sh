#!/usr/bin/env bash
# The mode data reader against grep on generated files of 1, 64 and 512 MiB (in /tmp,
# removed afterwards): builds bench_mode_data in the x86_64 build and prints the table of
# times, throughput ratios and the reader's peak memory.
#   scripts/bench-mode-data.sh                       the three sizes
#   scripts/bench-mode-data.sh --sizes 1,64 --runs 5
#   BUILD_DIR=build/modes-x86_64 scripts/bench-mode-data.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build/x86_64}"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset x86_64 -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target bench_mode_data >/dev/null
exec "$build/bin/bench_mode_data" "$@"
