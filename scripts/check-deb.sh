#!/usr/bin/env bash
# Builds the Debian package of one build (i686 by default: kelmaris_2.1_i386.deb), installs
# it onto this machine with apt-get, runs `kelmaris-host demo` from the installed files, and
# removes the package again. It installs onto the machine itself (as root), so it is not
# part of scripts/test.sh; the install test of the default run (tests/sdk/install_test.sh)
# checks the same tree installed into a DESTDIR.
#   scripts/check-deb.sh [i686|x86_64]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-i686}
[ "$(id -u)" -eq 0 ] || { echo "check-deb: run as root (apt-get install)" >&2; exit 1; }
command -v dosbox >/dev/null || { echo "check-deb: the demo needs dosbox" >&2; exit 1; }

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
(cd "build/$preset" && rm -f kelmaris_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$PWD/build/$preset"/kelmaris_*.deb)
echo "check-deb: $deb"

apt() { apt-get -o DPkg::Lock::Timeout=600 "$@"; }
trap 'apt remove -y -qq kelmaris >/dev/null 2>&1 || true' EXIT
apt install -y -qq --no-install-recommends "$deb" >/dev/null

# From a folder outside the source and build trees, with nothing of them on any path.
work=$(mktemp -d)
out=$(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" TMPDIR="$work" \
  kelmaris-host demo </dev/null 2>"$work/stderr") || {
  cat "$work/stderr" >&2
  echo "check-deb: kelmaris-host demo failed" >&2
  exit 1
}
rm -rf "$work"
echo "$out"
grep -qx 'result 0' <<<"$out" || { echo "check-deb: no result 0" >&2; exit 1; }
echo "check-deb: $(basename "$deb") installs and kelmaris-host demo runs from it"
