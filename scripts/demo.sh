#!/usr/bin/env bash
# The main job: installs what is missing, builds the shipping (i686) build, and runs the
# demo install on a fresh copy of the sample machine. With a display a person drives its
# windows; in a terminal without one, the terminal; without either it runs the sample's
# answers file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset i686 >/dev/null
cmake --build --preset i686 -j "$(nproc)" >/dev/null
exec build/i686/bin/kelmaris-host demo "$@"
