#!/usr/bin/env bash
# Installs what the builds, the tests and the demo need on a Debian machine, and nothing
# when it is all there already. Runs as root (apt-get), as CI and the sessions do; a
# non-root user gets the same check and is told what to install.
set -euo pipefail

packages=(
  cmake ninja-build g++ g++-multilib gcc-multilib clang libclang-rt-14-dev
  nasm dosbox tmux xxd file pkgconf
  # DOSBox's sandbox (docs/containment.md)
  bubblewrap
  libtomlplusplus-dev libcli11-dev googletest
  libncurses-dev libncurses-dev:i386
  libgtk-3-dev libgtk-3-dev:i386 xvfb xdotool fonts-dejavu-core
  nlohmann-json3-dev
  # the --json results' schema test, and the Ansible example's test (docs/fleet.md)
  python3-jsonschema ansible-core
  librsvg2-common librsvg2-common:i386
  openbox dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # the Debian packages, lintian, and each architecture's libraries and pkg-config for them
  # (docs/packaging.md)
  dpkg-dev debhelper lintian binutils-i686-linux-gnu pkgconf:i386
  libc6:i386 libstdc++6:i386 libgcc-s1:i386
)
# librsvg2-common: the toolkit's SVG loader for its icons (without the i386 one the i686
# build's graphical front end warns of pixbufs it cannot load). openbox: the window
# manager the graphical tests run under as well as without one. dbus-daemon, at-spi2-core,
# python3-pyatspi and gir1.2-atspi-2.0: the accessibility tree's walk (tests/gui).

missing=()
have_i386=0
dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 && have_i386=1
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ] && [ "$have_i386" -eq 1 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages: ${missing[*]}" >&2
  echo "bootstrap: run this script as root, or install them with apt-get" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$have_i386" -eq 0 ]; then
  echo "bootstrap: enabling the i386 architecture" >&2
  dpkg --add-architecture i386
fi
echo "bootstrap: installing ${missing[*]}" >&2
# Others may run apt-get on this machine at the same time: wait for its lock.
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
