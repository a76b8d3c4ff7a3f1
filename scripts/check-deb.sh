#!/usr/bin/env bash
# The Debian packages as a user gets them (docs/packaging.md): makes them from the i686 and
# x86_64 builds (scripts/build-debs.sh), installs kelmaris and kelmaris-dev of both
# architectures side by side with kelmaris-data and the i386 kelmaris-tools, and checks
#   - that kelmaris:i386 and kelmaris:amd64 are installed together, and that each
#     architecture's pkg-config names that architecture's module;
#   - that kelmaris-host demo runs from /usr/bin to result 0;
#   - that the example host of kelmaris-dev, compiled against each architecture's kit,
#     runs on a fresh copy of the installed sample machine to result 0 with the kit's
#     help table (no "Help not available." box);
# and removes the packages again, also when a check fails. It installs onto this machine
# (as root, apt-get); nothing of the tests uses the installed files, which all run from
# their build trees. CI runs it after the test command (.ci/run).
#   scripts/check-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "check-deb: run as root (apt-get install)" >&2; exit 1; }
command -v dosbox >/dev/null || { echo "check-deb: the demo needs dosbox" >&2; exit 1; }

for preset in i686 x86_64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done
scripts/build-debs.sh i686 x86_64 >/dev/null
debs=$PWD/build/debs
version=$(dpkg-parsechangelog -S Version)
packages=(kelmaris-data kelmaris:i386 kelmaris:amd64 kelmaris-dev:i386 kelmaris-dev:amd64
          kelmaris-tools:i386)

apt() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }
work=$(mktemp -d)
cleanup() {
  apt purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

# Left from a run that was killed: start clean.
apt purge "${packages[@]}" >/dev/null 2>&1 || true
apt install --no-install-recommends "$debs/kelmaris-data_${version}_all.deb" \
  "$debs/kelmaris_${version}_i386.deb" "$debs/kelmaris_${version}_amd64.deb" \
  "$debs/kelmaris-dev_${version}_i386.deb" "$debs/kelmaris-dev_${version}_amd64.deb" \
  "$debs/kelmaris-tools_${version}_i386.deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "the packages do not install"; }
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" | grep -q 'install ok installed' || fail "$p is not installed"
done
dpkg-query -W -f='check-deb: ${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' \
  kelmaris kelmaris-dev kelmaris-tools kelmaris-data

# Each architecture's pkg-config gives its own module.
declare -A triplet=([i386]=i386-linux-gnu [amd64]=x86_64-linux-gnu)
declare -A elf=([i386]="ELF 32-bit" [amd64]="ELF 64-bit")
declare -A cflags=([i386]=-m32 [amd64]=)
pkgconfig() { "$([ "$1" = i386 ] && echo i686 || echo x86_64)-linux-gnu-pkg-config" "${@:2}"; }
for arch in i386 amd64; do
  module=$(pkgconfig "$arch" --variable=module kelmaris)
  [ "$module" = "/usr/lib/${triplet[$arch]}/kelmaris/KELMARIS.DLL" ] ||
    fail "the $arch pkg-config names $module"
  file -L "$module" | grep -q "${elf[$arch]}" || fail "$module is not ${elf[$arch]}"
  echo "check-deb: $arch pkg-config: $module ($(file -bL "$module" | cut -d, -f1))"
done

# From a folder outside the source and build trees, with nothing of them on any path.
clean_env() { env -i PATH=/usr/bin:/bin HOME="$work" TMPDIR="$work" "$@"; }
out=$(cd "$work" && clean_env kelmaris-host demo </dev/null 2>"$work/demo.err") ||
  { cat "$work/demo.err" >&2; fail "kelmaris-host demo failed"; }
grep -qx 'result 0' <<<"$out" || fail "kelmaris-host demo: no result 0: $out"
echo "check-deb: /usr/bin/kelmaris-host demo: result 0 ($(tail -n 1 "$work/demo.err"))"

# The installed example host against each architecture's kit, on a fresh sample machine.
example=/usr/share/doc/kelmaris-dev/examples/minimal-host.c
for arch in i386 amd64; do
  host=$work/minimal-host-$arch
  # shellcheck disable=SC2046,SC2086
  cc ${cflags[$arch]} -o "$host" "$example" $(pkgconfig "$arch" --cflags --libs kelmaris) ||
    fail "the example host does not compile for $arch"
  m=$work/machine-$arch
  cp -r "$(pkgconfig "$arch" --variable=samplemachine kelmaris)" "$m"
  cp "$(pkgconfig "$arch" --variable=dosdir kelmaris)/SVGA.EXE" "$m/drives/C/TALVEN/"
  out=$(cd "$work" && clean_env TALVEN_MACHINE="$m" timeout 300 "$host" \
    "$(pkgconfig "$arch" --variable=module kelmaris)" </dev/null 2>"$work/host.err") ||
    { cat "$work/host.err" >&2; fail "the $arch example host failed: $out"; }
  grep -qx 'result 0' <<<"$out" || fail "the $arch example host: no result 0: $out"
  grep -q 'dialog 317 end code=0' "$m/transcript.txt" || fail "$arch: no dialog 317: $(cat "$m/transcript.txt")"
  if grep -q 'Help not available' "$m/transcript.txt"; then
    fail "$arch: the example host showed \"Help not available.\""
  fi
  echo "check-deb: $arch example host: $(grep '^choosing' <<<"$out"), result 0, no help box"
done
echo "check-deb: kelmaris:i386 and kelmaris:amd64 installed side by side and ran; removing them"
