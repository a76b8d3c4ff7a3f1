#!/usr/bin/env bash
# The detection session in DOSBox with fixed cycles settings beside "max" (docs/dos.md):
# interleaved pairs, min/median/max of each side and of the per-pair differences, and
# whether every run left the same mode data file. Builds bench_dosbox_cycles in the x86_64
# build and runs it.
#   scripts/bench-dosbox-cycles.sh                          15 pairs, three fixed values
#   scripts/bench-dosbox-cycles.sh --pairs 25 --cycles "fixed 30000,auto"
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build/x86_64}"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset x86_64 -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target bench_dosbox_cycles >/dev/null
exec "$build/bin/bench_dosbox_cycles" "$@"
