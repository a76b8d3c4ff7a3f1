#!/usr/bin/env bash
# Every benchmark goal in both builds, as ratios measured side by side: the mode data
# reader (docs/bench-mode-data.md) and the primary install with and without detection,
# with 16 and 64 installs at once (docs/bench-primary.md). Each goal is measured in at
# least three processes, one after another, and judged by the spread of their medians
# (bench/ratio_goals.h): met, NOT met, "undecided: spread too wide" or "failed: ...".
# Nothing is measured again or left out: on a busy machine expect "undecided".
# Ends with one table of every goal.
#   scripts/bench-all.sh            everything (about 15 minutes; DOSBox for the installs)
#   scripts/bench-all.sh --quick    mode data of 1 and 64 MiB, no DOSBox (about a minute)
# Exit status 0 when every goal is met, 1 otherwise.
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

out=$(mktemp)
trap 'rm -f "$out"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$SECONDS
for preset in x86_64 i686; do
  echo "=== $preset mode data reader ==="
  build/$preset/bin/bench_mode_data --sizes "$sizes" | tee -a "$out"
  echo
  echo "=== $preset primary install ==="
  build/$preset/bin/bench_primary "${primary_args[@]}" | tee -a "$out"
  echo
done

minutes=$(( (SECONDS - started + 30) / 60 ))
echo "=== every goal: $(nproc) cores, load average $load_before before," \
  "$(cut -d' ' -f1-3 /proc/loadavg) after, $minutes min ==="
echo "| goal | ratio median (min-max) | spread of process medians | verdict |"
echo "|---|---|---|---|"
grep -E '^\| (i686|x86_64) ' "$out"
count() { grep -cE "^\| (i686|x86_64) .*\| $1[^|]* \|\$" "$out"; }
met=$(count "met")
echo "$(grep -cE '^\| (i686|x86_64) ' "$out") goals: $met met, $(count "undecided") undecided," \
  "$(count "NOT met") not met, $(count "failed") failed"
total=$(grep -cE '^\| (i686|x86_64) ' "$out")
[ "$met" = "$total" ]
