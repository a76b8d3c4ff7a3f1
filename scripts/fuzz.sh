#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build/fuzz and runs each
# for a bounded time from its seed corpus in fuzz/corpus/<target>. Fails on any crash,
# sanitizer report, failed check or input that runs longer than the timeout.
#   scripts/fuzz.sh                    every target, FUZZ_SECONDS (default 20) each
#   scripts/fuzz.sh fuzz_mode_data     one target
#   FUZZ_SECONDS=300 scripts/fuzz.sh   longer runs
# What a run finds stays in build/fuzz/work/<target> (new corpus) and
# build/fuzz/artifacts/<target> (the input that failed).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-20}"
build=build/fuzz
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(fuzz_mode_data fuzz_mode_text fuzz_apply_mode)

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing; run scripts/bootstrap.sh" >&2
  exit 1
fi

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))"

status=0
for target in "${targets[@]}"; do
  work="$build/work/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  echo "=== fuzz $target (${seconds}s) ==="
  # The seeds are read but never written: new inputs go to the work corpus.
  if "$build/$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" \
       "$work" "fuzz/corpus/$target" >"$build/$target.log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units)' "$build/$target.log" || true
  else
    echo "fuzz: $target FAILED; its log:" >&2
    tail -n 60 "$build/$target.log" >&2
    ls "$artifacts" >&2
    status=1
  fi
done
exit "$status"
