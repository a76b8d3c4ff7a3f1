#!/usr/bin/env bash
# Makes the Debian packages from the builds of the CMake presets (docs/packaging.md):
# debhelper runs in a scratch copy of debian/ (build/PRESET/deb) on the build tree
# build/PRESET, which it builds first if needed. i686 gives the i386 packages (a cross
# build for dpkg: dpkg-architecture -ai386), x86_64 the amd64 ones; the first preset named
# also makes kelmaris-data (Architecture: all). The packages end up in build/debs.
#   scripts/build-debs.sh [PRESET...]      default: i686 x86_64
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
presets=("$@")
[ "${#presets[@]}" -gt 0 ] || presets=(i686 x86_64)

out=$source/build/debs
rm -rf "$out"
mkdir -p "$out"
first=1
for preset in "${presets[@]}"; do
  case "$preset" in
    i686) arch=i386 ;;
    x86_64) arch=amd64 ;;
    *) echo "build-debs: no packages of the preset $preset (i686 or x86_64)" >&2; exit 2 ;;
  esac
  # The whole package set once, the architecture's packages after.
  target=binary-arch
  [ "$first" -eq 1 ] && target=binary
  first=0
  scratch=$source/build/$preset/deb
  rm -rf "$scratch"
  mkdir -p "$scratch/pkg"
  cp -r "$source/debian" "$scratch/pkg/"
  echo "build-debs: $preset -> $arch ($target)"
  (cd "$scratch/pkg" &&
    KELMARIS_SOURCE=$source KELMARIS_BUILD=$source/build/$preset \
    DEB_BUILD_OPTIONS="nocheck noautodbgsym" \
    dpkg-architecture -a"$arch" -c debian/rules "$target") >"$scratch/log" 2>&1 || {
    cat "$scratch/log" >&2
    echo "build-debs: the $arch packages failed (log: $scratch/log)" >&2
    exit 1
  }
  mv "$scratch"/*.deb "$out/"
done
ls "$out"
