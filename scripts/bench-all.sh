#!/usr/bin/env bash
# Every benchmark in both shipping builds, and one verdict: the mode data reader against
# grep and its limits (and against the other build's reader, side by side), and
# the primary install beside its floor with and without detection, with the scaling runs.
# Each prints its ratios and differences as min/median/max over interleaved pairs.
#   scripts/bench-all.sh                    everything (some minutes; DOSBox for detection)
#   scripts/bench-all.sh --quick            mode data of 1 and 64 MiB, no DOSBox
# The figures are for a quiet machine: on a loaded one, say so beside them.
set -uo pipefail
cd "$(dirname "$0")/.."

sizes=1,64,512
primary_args=()
if [ "${1:-}" = "--quick" ]; then
  sizes=1,64
  primary_args=(--no-dosbox)
elif [ $# -gt 0 ]; then
  echo "usage: scripts/bench-all.sh [--quick]" >&2
  exit 2
fi

jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
for preset in x86_64 i686; do
  if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset" >/dev/null || exit 1
  fi
  cmake --build "build/$preset" -j "$jobs" --target bench_mode_data bench_primary >/dev/null ||
    exit 1
done

verdicts=()
run() {
  local what=$1
  shift
  echo "=== $what ==="
  if "$@"; then
    verdicts+=("$what: goals met")
  else
    verdicts+=("$what: goals NOT met")
  fi
  echo
}
run "x86_64 mode data (other build: i686)" build/x86_64/bin/bench_mode_data --sizes "$sizes" \
  --other build/i686/bin/bench_mode_data
run "i686 mode data (other build: x86_64)" build/i686/bin/bench_mode_data --sizes "$sizes" \
  --other build/x86_64/bin/bench_mode_data
run "x86_64 primary" build/x86_64/bin/bench_primary "${primary_args[@]}"
run "i686 primary" build/i686/bin/bench_primary "${primary_args[@]}"

echo "=== verdict (load average: $(cut -d' ' -f1-3 /proc/loadavg)) ==="
status=0
for verdict in "${verdicts[@]}"; do
  echo "$verdict"
  case $verdict in *NOT*) status=1 ;; esac
done
[ "$status" = 0 ] && echo "all goals met" || echo "goals NOT met"
exit "$status"
