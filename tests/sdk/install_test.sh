#!/usr/bin/env bash
# The installed tree: cmake --install into a DESTDIR, every installed binary free of paths
# of the build tree (readelf -d), and the minimal host of docs/hosts.md compiled against
# the installed header with pkg-config and run on a machine with the command session
# backend (a primary install with dialog 317 answered and the detection stood in for).
#   install_test.sh BUILD-DIR SOURCE-DIR C-COMPILER "C-FLAGS"
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cc=$3
cflags=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmaris-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
fail() { echo "install_test: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

lib=$root/usr/lib/kelmaris
for f in "$lib/KELMARIS.DLL" "$lib/libtalven.so" "$lib/libtalven-gui.so" "$lib/kelmaris-host" \
         "$lib/talven-rc" \
         "$lib/dos/SVGA.EXE" "$lib/dos/MONSEL.EXE" "$lib/sample-machine/machine.toml" \
         "$root/usr/include/kelmaris/kelmaris.h" "$root/usr/lib/pkgconfig/kelmaris.pc" \
         "$root/usr/share/man/man1/kelmaris-host.1" "$root/usr/share/man/man1/talven-rc.1" \
         "$root/usr/share/man/man5/machine.toml.5"; do
  [ -f "$f" ] || fail "not installed: ${f#"$root"}"
done
[ "$(readlink "$root/usr/bin/kelmaris-host")" = "../lib/kelmaris/kelmaris-host" ] ||
  fail "/usr/bin/kelmaris-host is no link to ../lib/kelmaris/kelmaris-host"

# Every ELF file installed: no RPATH, a RUNPATH only of $ORIGIN, nothing of the build or
# source tree in the dynamic section.
elves=0
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q $'^\x7fELF' || continue
  elves=$((elves + 1))
  dyn=$(readelf -d "$f")
  if grep -q '(RPATH)' <<<"$dyn"; then fail "${f#"$root"} has an RPATH"; fi
  runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' <<<"$dyn")
  case "$runpath" in "" | '$ORIGIN' | '$ORIGIN/'*) ;; *) fail "${f#"$root"}: RUNPATH $runpath" ;; esac
  if grep -qF -e "$build" -e "$source" <<<"$dyn"; then fail "${f#"$root"} names the build tree"; fi
done < <(find "$root" -type f -print0)
[ "$elves" -ge 4 ] || fail "only $elves ELF files installed"

# The minimal host, from the documentation, against the installed kit.
sed -n '/^```c$/,/^```$/p' "$source/docs/hosts.md" | sed '1d;$d' >"$work/minimal-host.c"
grep -q 'int main' "$work/minimal-host.c" || fail "no minimal host in docs/hosts.md"
# kelmaris.pc finds its prefix from where it lies: the DESTDIR tree as it is.
pc=pkg-config
export PKG_CONFIG_LIBDIR=$root/usr/lib/pkgconfig PKG_CONFIG_PATH=
# shellcheck disable=SC2086
"$cc" $cflags -std=c99 -pedantic -Wall -Wextra -Werror -o "$work/minimal-host" "$work/minimal-host.c" \
  $($pc --cflags --libs kelmaris) || fail "the minimal host does not compile"
module=$($pc --variable=module kelmaris)
[ "$(realpath "$module")" = "$(realpath "$lib/KELMARIS.DLL")" ] || fail "pkg-config's module is $module"

# A machine from the installed sample, on the command backend: the stand-in session
# leaves the mode data that SVGA.EXE would.
m=$work/machine
mkdir -p "$m"
cp -r "$lib/sample-machine/drives" "$m/"
cp "$lib/dos/SVGA.EXE" "$m/drives/C/TALVEN/"
cat >"$m/machine.toml" <<'TOML'
boot_drive = "C"
path = 'C:\TALVEN;C:\TALVEN\MDOS;C:\UTIL'
libpath = 'C:\TALVEN'
[drives]
C = "drives/C"
[clock]
mode = "virtual"
start = "2026-03-07T14:05:09"
[ui]
frontend = "script"
answers = "answers.txt"
transcript = "transcript.txt"
[session]
backend = "command"
command = "session.sh"
TOML
printf '317 check 529\n317 press 1\n' >"$m/answers.txt"
cat >"$m/session.sh" <<'SH'
#!/bin/sh
printf 'Graphics Mode: 640x480x256.\r\nGraphics Mode: 800x600x256.\r\n' >"$TALVEN_DRIVE_C/TALVEN/SVGADATA.PMI"
echo 0 >"$TALVEN_SESSION_RESULT"
SH
chmod +x "$m/session.sh"

out=$(cd "$work" && TALVEN_MACHINE=$m DISPLAY= timeout 120 ./minimal-host "$module") ||
  fail "the minimal host failed: $out"
expected=$(printf 'choosing 640x480x256 of 2 modes\nresult 0\nCSVGA640x480 256 colours\t\n640x480 256 colours\t640x480x256\nSVGA fonts\t')
[ "$out" = "$expected" ] || fail "the minimal host printed:
$out"
grep -q 'dialog 317 end code=0' "$m/transcript.txt" || fail "no dialog 317: $(cat "$m/transcript.txt")"
echo "install_test: $elves binaries installed without build paths; the minimal host ran: result 0"
