#!/usr/bin/env bash
# Runs the test suites of the three builds at the same time, each with twice as many jobs
# as the machine has cores and every test repeated until it fails (at most N times), so that
# a test that depends on thread timing, process start order or wall time shows itself. Not
# part of scripts/test.sh: it takes N times as long as the suite, three times over.
#   scripts/stress-tests.sh            N = 5, every build
#   scripts/stress-tests.sh 20         N = 20
#   PRESETS="x86_64" scripts/stress-tests.sh 10
#   NO_BUILD=1 scripts/stress-tests.sh  the builds as they are
# Prints, per build and in all: runs (test runs made), tests, failures, and the names of
# the tests that failed; the logs, with the output of every failed run, stay in
# build/stress/. Exit status 0 only without failures.
set -euo pipefail
cd "$(dirname "$0")/.."

repeat=${1:-5}
if ! [[ "$repeat" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/stress-tests.sh [N]   (N: how often each test runs, at least 1)" >&2
  exit 2
fi
read -r -a presets <<<"${PRESETS:-i686 x86_64 asan}"
jobs=$(($(nproc) * 2))
logs=build/stress
mkdir -p "$logs"

if [ -z "${NO_BUILD:-}" ]; then
  scripts/bootstrap.sh
  for preset in "${presets[@]}"; do
    echo "=== build $preset ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
  done
fi

echo "=== ${#presets[@]} suites at once, ctest -j $jobs --repeat until-fail:$repeat ==="
pids=()
for preset in "${presets[@]}"; do
  ctest --preset "$preset" -j "$jobs" --repeat "until-fail:$repeat" --output-on-failure >"$logs/$preset.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || true
done

status=0
allRuns=0
allTests=0
allFailures=0
for preset in "${presets[@]}"; do
  log="$logs/$preset.log"
  # Every run of a test prints one result line "Test #N: NAME ... Passed|***Failed ...".
  runs=$(grep -cE '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: ' "$log" || true)
  tests=$(sed -nE 's/.* tests failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
  failures=$(sed -nE 's/.*passed, ([0-9]+) tests failed out of.*/\1/p' "$log" | tail -n 1)
  if [ -z "$tests" ] || [ -z "$failures" ]; then
    echo "$preset: no result (see $log)"
    status=1
    continue
  fi
  echo "$preset: $runs runs, $tests tests, $failures failures"
  # The failed tests, as ctest lists them at the end.
  sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' || true
  allRuns=$((allRuns + runs))
  allTests=$((allTests + tests))
  allFailures=$((allFailures + failures))
  [ "$failures" -eq 0 ] || status=1
done
echo "stress: $allRuns runs, $allTests tests, $allFailures failures (N=$repeat; logs in $logs/)"
exit "$status"
