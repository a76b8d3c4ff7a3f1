#!/usr/bin/env bash
# The primary install's ratio goals (docs/bench-primary.md): DEFAULT_PRIMARY calls without
# detection against plain reads of the mode data file, and whole installs with detection
# against sleep 5 and against themselves 16 and 64 at once. Builds bench_primary in the
# x86_64 build (BUILD_DIR for another) and runs it; scripts/bench-all.sh runs both builds.
#   scripts/bench-primary.sh                      3 processes, 2001 call pairs, 5 install rounds
#   scripts/bench-primary.sh --processes 5 --rounds 7
#   scripts/bench-primary.sh --no-dosbox          only the calls without detection
#   BUILD_DIR=build/i686 scripts/bench-primary.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build/x86_64}"
if [ ! -f "$build/build.ninja" ]; then
  # A preset's own folder (build/i686) is configured with that preset, any other as x86_64.
  preset=$(basename "$build")
  case "$preset" in i686 | x86_64 | asan) ;; *) preset=x86_64 ;; esac
  cmake --preset "$preset" -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target bench_primary >/dev/null
exec "$build/bin/bench_primary" "$@"
