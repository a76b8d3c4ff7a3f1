#!/usr/bin/env bash
# The primary install beside its floor (docs/bench-primary.md): with detection, kelmaris-host
# primary --mode 1024x768x256 in DOSBox against 5000 ms plus the detection script run alone;
# without detection, a later DEFAULT_PRIMARY call against one read of the mode data file.
# Builds bench_primary in the x86_64 build and prints the figures.
#   scripts/bench-primary.sh                          31 pairs with detection, the calls
#   scripts/bench-primary.sh --runs 41 --pairs 5001   more pairs (at least 9 and 15)
#   scripts/bench-primary.sh --no-scaling             only the sample list
#   scripts/bench-primary.sh --no-dosbox              only the calls without detection
#   BUILD_DIR=build/prim-x86_64 scripts/bench-primary.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build/x86_64}"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset x86_64 -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target bench_primary >/dev/null
exec "$build/bin/bench_primary" "$@"
