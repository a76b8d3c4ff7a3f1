#!/usr/bin/env bash
# docs/fleet.md's lines for many folders on one box: four machine folders made from the
# build's sample machine and DOS programs, an unattended install on each through xargs -P,
# and their JSON results gathered by contrib/fleet/kelmaris-results into one table.
#   fleet_test.sh SOURCE_DIR BIN_DIR
# Exit status 77 (skipped) where DOSBox is missing.
set -euo pipefail
source_dir=$1
share=$2  # the build's bin/ holds what the packages put under /usr/share/kelmaris
PATH="$2:$PATH"

if ! command -v dosbox >/dev/null 2>&1; then
  echo "fleet_test: skipped: DOSBox is not installed (scripts/bootstrap.sh installs it)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kelmaris-fleet-XXXXXX")
trap 'rm -rf "$work"' EXIT
export DISPLAY= WAYLAND_DISPLAY=
mkdir "$work/lab"

# As docs/fleet.md, "A machine folder" and "Many folders on one box".
for n in 01 02 03 04; do
  cp -r "$share/sample-machine" "$work/lab/pc$n"
  cp "$share/dos/SVGA.EXE" "$work/lab/pc$n/drives/C/TALVEN/"
  cp "$share/dos/MONSEL.EXE" "$work/lab/pc$n/drives/C/UTIL/"
done
kelmaris-host check --machine "$work/lab/pc01" >/dev/null
printf '%s\n' "$work"/lab/pc* |
  xargs -P 8 -I{} sh -c 'kelmaris-host --quiet --json --machine "$1" primary --mode 1024x768x256 >"$1/result.json"' sh {}
status=0
"$source_dir/contrib/fleet/kelmaris-results" "$work"/lab/pc*/result.json >"$work/table.txt" ||
  status=$?

fail() {
  echo "fleet_test: FAIL: $*"
  cat "$work/table.txt"
  exit 1
}
[ "$status" -eq 0 ] || fail "kelmaris-results exited $status"
for n in 01 02 03 04; do
  grep -Eq "^$work/lab/pc$n +installed +0 +1024x768x256 +[0-9.]+ +installed: 1024x768, 256 colours$" \
    "$work/table.txt" || fail "pc$n: no row 'installed 0 1024x768x256'"
done
grep -qx '4 runs: 4 installed' "$work/table.txt" || fail "no count of 4 installed"
# A run that did not install makes the table's exit status 1, and its row says why.
printf '{"schema":1,"machine":"/x","outcome":"failed","result":65535,"mode":null,"seconds":1,"closing":"failed: why"}\n' \
  >"$work/failed.json"
if "$source_dir/contrib/fleet/kelmaris-results" --tsv "$work/lab/pc01/result.json" "$work/failed.json" \
  >"$work/tsv.txt"; then
  fail "a failed run did not make the exit status 1"
fi
grep -q "^/x	failed	65535		1.0	failed: why$" "$work/tsv.txt" || fail "no tab-separated row of the failed run"
cat "$work/table.txt"
echo "fleet_test: 4 folders installed at once, results gathered"
