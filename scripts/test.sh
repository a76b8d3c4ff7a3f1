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
passed=0
failed=0
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
for preset in "${presets[@]}"; do
  echo "=== build $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== test $preset ==="
  if ! ctest --preset "$preset" -j "$jobs" | tee "$summary"; then
    status=1
  fi
  # "100% tests passed, 0 tests failed out of 468"
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$summary" | tail -n 1 || true)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  else
    status=1
  fi
done

# The Debian packages of the two shipping builds, and lintian on every one of them: no
# error, warning or pedantic finding (what is overridden carries its reason in debian/).
if [[ " ${presets[*]} " == *" i686 "* && " ${presets[*]} " == *" x86_64 "* ]]; then
  echo "=== packages ==="
  if scripts/build-debs.sh i686 x86_64 &&
    lintian --pedantic --display-info --fail-on error,warning,pedantic build/debs/*.deb; then
    echo "packages: lintian found nothing"
    passed=$((passed + 1))
  else
    echo "packages: FAILED"
    failed=$((failed + 1))
    status=1
  fi
fi

if [ -x scripts/fuzz.sh ] && [ "$#" -eq 0 ]; then
  echo "=== fuzz ==="
  if scripts/fuzz.sh; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
  fi
fi
echo "summary: $passed passed, $failed failed"
exit "$status"
