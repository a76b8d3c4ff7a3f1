#!/usr/bin/env bash
# The whole test suite: installs what is missing, then configures, builds and tests each
# of the three builds (i686, x86_64, asan) in build/<preset>, then the fuzz targets.
#   scripts/test.sh                 everything
#   scripts/test.sh x86_64          one build
#   PRESETS="i686 asan" scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

presets=("$@")
[ "${#presets[@]}" -gt 0 ] || read -r -a presets <<<"${PRESETS:-i686 x86_64 asan}"
jobs=$(nproc)

status=0
for preset in "${presets[@]}"; do
  echo "=== build $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== test $preset ==="
  if ! ctest --preset "$preset" -j "$jobs"; then
    status=1
  fi
done

if [ -x scripts/fuzz.sh ] && [ "$#" -eq 0 ]; then
  echo "=== fuzz ==="
  scripts/fuzz.sh || status=1
fi
exit "$status"
