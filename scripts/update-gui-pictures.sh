#!/usr/bin/env bash
# Runs the graphical demo tests of the x86_64 build and copies the pictures of the windows
# they drive into docs/gui/ (only when every check passes). Builds build/x86_64 first.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64 -j "$(nproc)"
TALVEN_GUI_PICTURES_TO_DOCS=1 ctest --preset x86_64 -R '^Gui\.(GuiDemo|Desktops)[./]' --output-on-failure
git status --short docs/gui
