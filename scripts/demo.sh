#!/usr/bin/env bash
# The main job: installs what is missing, builds the shipping (i686) build, and runs the
# demo install on a fresh copy of the sample machine. With a display a person drives its
# windows; in a terminal without one, the terminal; without either it runs the sample's
# answers file.
#
# On a terminal each step says what it does and the build shows CMake's own progress (the
# first build takes about half a minute); without one (CI, a pipe) the build is quiet and
# only a failing step speaks.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -t 2 ] && [ -z "${CI:-}" ]; then
  step() { echo "demo: $*" >&2; }
  verbose=1
else
  step() { :; }
  verbose=0
fi

step "checking the packages the build needs (scripts/bootstrap.sh)"
scripts/bootstrap.sh
step "configuring the shipping build in build/i686"
log=$(mktemp "${TMPDIR:-/tmp}/kelmaris-demo-build-XXXXXX")
trap 'rm -f "$log"' EXIT
# A failing step shows what it wrote, also when it was quiet.
run_quiet() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "demo: failed: $*" >&2
    exit 1
  fi
}
run_quiet cmake --preset i686
if [ "$verbose" -eq 1 ]; then
  step "building (nothing to do when it is up to date)"
  # Ninja's one progress line on a terminal; its output goes to stderr so that stdout
  # holds only what the demo prints.
  cmake --build --preset i686 -j "$(nproc)" >&2
else
  run_quiet cmake --build --preset i686 -j "$(nproc)"
fi
step "running build/i686/bin/kelmaris-host demo $*"
rm -f "$log"
trap - EXIT
exec build/i686/bin/kelmaris-host demo "$@"
