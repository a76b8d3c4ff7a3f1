#!/usr/bin/env bash
# The installed tree: cmake --install into a DESTDIR in Debian's multiarch layout, every
# installed binary free of paths of the build tree (readelf -d), and the host developer's
# kit used as the packages install it:
#   - the example host (the minimal host of docs/hosts.md, installed under
#     share/doc/kelmaris-dev/examples) compiled with the installed kelmaris.pc, holding the
#     kit's help table 900 and exporting nothing else, run on a machine with the command
#     session backend: result 0, dialog 317 answered, no "Help not available." box;
#   - a host with a help table of its own (talven-rc --c of the installed host.rc);
#   - a host linked against the module itself (kelmaris-link.pc).
#   install_test.sh BUILD-DIR SOURCE-DIR C-COMPILER "C-FLAGS" TRIPLET
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cc=$3
cflags=$4
triplet=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmaris-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
fail() { echo "install_test: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

lib=$root/usr/lib/$triplet
moduledir=$lib/kelmaris
data=$root/usr/share/kelmaris
for f in "$moduledir/KELMARIS.DLL" "$moduledir/libtalven.so" "$moduledir/libtalven-gui.so" \
         "$moduledir/kelmaris-host" "$root/usr/bin/talven-rc" \
         "$data/dos/SVGA.EXE" "$data/dos/MONSEL.EXE" "$data/sample-machine/machine.toml" \
         "$data/sample-machine/drives/C/TALVEN/HELP/BRENTHOL.HLP" \
         "$root/usr/include/kelmaris/kelmaris.h" "$lib/libkelmaris-help.a" \
         "$lib/pkgconfig/kelmaris.pc" "$lib/pkgconfig/kelmaris-link.pc" \
         "$root/usr/share/doc/kelmaris-dev/examples/minimal-host.c" \
         "$root/usr/share/doc/kelmaris-dev/examples/host.rc" \
         "$root/usr/share/man/man1/kelmaris-host.1" "$root/usr/share/man/man1/talven-rc.1" \
         "$root/usr/share/man/man3/kelmaris.3" "$root/usr/share/man/man3/HostParams.3" \
         "$root/usr/share/man/man5/machine.toml.5"; do
  [ -f "$f" ] || fail "not installed: ${f#"$root"}"
done
[ "$(readlink "$root/usr/bin/kelmaris-host")" = "../lib/$triplet/kelmaris/kelmaris-host" ] ||
  fail "/usr/bin/kelmaris-host is no link to ../lib/$triplet/kelmaris/kelmaris-host"
# Nothing of one architecture outside lib/TRIPLET and the two programs of bin/.
stray=$(cd "$root/usr" && find . -type f ! -path "./lib/$triplet/*" ! -path ./bin/talven-rc \
  ! -path ./include/kelmaris/kelmaris.h ! -path './share/*')
[ -z "$stray" ] || fail "installed outside the multiarch folders: $stray"

# Every ELF file installed: no RPATH, a RUNPATH only of $ORIGIN (none for talven-rc, which
# needs no library of its own), nothing of the build or source tree in the dynamic section.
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
[ "$elves" -ge 5 ] || fail "only $elves ELF files installed"
if readelf -d "$root/usr/bin/talven-rc" | grep -q RUNPATH; then fail "talven-rc has a RUNPATH"; fi

# The kit as installed: kelmaris.pc says prefix=/usr; the DESTDIR tree is read with the
# prefix moved there, as a packager checks a staging tree.
export PKG_CONFIG_LIBDIR=$lib/pkgconfig PKG_CONFIG_PATH=
pc() { pkg-config --define-variable=prefix="$root/usr" "$@"; }
[ "$(pkg-config --variable=prefix kelmaris)" = /usr ] || fail "kelmaris.pc's prefix is not /usr"
module=$(pc --variable=module kelmaris)
[ "$(realpath "$module")" = "$(realpath "$moduledir/KELMARIS.DLL")" ] || fail "pkg-config's module is $module"
[ "$(realpath "$(pc --variable=samplemachine kelmaris)")" = "$(realpath "$data/sample-machine")" ] ||
  fail "pkg-config's samplemachine is $(pc --variable=samplemachine kelmaris)"
strict="-std=c99 -pedantic -Wall -Wextra -Werror"
# shellcheck disable=SC2086
"$cc" $cflags $strict -o "$work/minimal-host" \
  "$root/usr/share/doc/kelmaris-dev/examples/minimal-host.c" $(pc --cflags --libs kelmaris) ||
  fail "the example host does not compile"
# The help table's two names are the only ones the host program exports (besides the C
# library's copies of its own data, B, and the i386 start-up file's _IO_stdin_used).
exported=$(nm -D --defined-only "$work/minimal-host" |
  awk '$2 != "B" && $3 != "_IO_stdin_used" {print $3}' | sort | tr '\n' ' ')
[ "$exported" = "TvModuleResources TvModuleResourcesSize " ] || fail "the example host exports: $exported"

# A machine from the installed sample, on the command backend: the stand-in session
# leaves the mode data that SVGA.EXE would.
m=$work/machine
mkdir -p "$m"
cp -r "$data/sample-machine/drives" "$m/"
cp "$data/dos/SVGA.EXE" "$m/drives/C/TALVEN/"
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
fresh() { rm -rf "$m/.talven" "$m/transcript.txt" "$m/drives/C/TALVEN/SVGADATA.PMI"; }

out=$(cd "$work" && TALVEN_MACHINE=$m DISPLAY= timeout 120 ./minimal-host "$module") ||
  fail "the example host failed: $out"
expected=$(printf 'choosing 640x480x256 of 2 modes\nresult 0\nCSVGA640x480 256 colours\t\n640x480 256 colours\t640x480x256\nSVGA fonts\t')
[ "$out" = "$expected" ] || fail "the example host printed:
$out"
grep -q 'dialog 317 end code=0' "$m/transcript.txt" || fail "no dialog 317: $(cat "$m/transcript.txt")"
if grep -q 'msgbox' "$m/transcript.txt"; then fail "a box was shown: $(cat "$m/transcript.txt")"; fi

# A help table of the host's own, compiled as C from a resource script, linked before the
# kit's flags: it is the table the host exports (the kit's archive member stays out).
"$root/usr/bin/talven-rc" --c -o "$work/help.c" "$root/usr/share/doc/kelmaris-dev/examples/host.rc" ||
  fail "talven-rc --c failed"
# shellcheck disable=SC2086
"$cc" $cflags $strict -o "$work/own-help-host" \
  "$root/usr/share/doc/kelmaris-dev/examples/minimal-host.c" "$work/help.c" \
  $(pc --cflags --libs kelmaris) || fail "a host with its own help table does not link"
[ "$(nm "$work/own-help-host" | grep -c ' TvModuleResources$')" = 1 ] || fail "two help tables linked"
fresh
out=$(cd "$work" && TALVEN_MACHINE=$m DISPLAY= timeout 120 ./own-help-host "$module") ||
  fail "the host with its own help table failed: $out"
[ "$out" = "$expected" ] || fail "the host with its own help table printed: $out"
if grep -q 'msgbox' "$m/transcript.txt"; then fail "a box was shown: $(cat "$m/transcript.txt")"; fi

# A host linked against the module: the prototypes of the header, kelmaris-link.pc.
cat >"$work/linked-host.c" <<'C'
#include <stdio.h>
#include <string.h>
#include <kelmaris/kelmaris.h>
static uint32_t ReadMonitor(KelmarisWindow owner, const char* fileName, void* area) {
  (void)owner;
  (void)area;
  printf("read %s\n", fileName);
  return 0;
}
int main(void) {
  HostParams params;
  memset(&params, 0, sizeof params);
  params.ReadMonitorConfig = ReadMonitor;
  printf("%s result %u\n", KELMARIS_VERSION_STRING, (unsigned)DEFAULT_SECONDARY(1, &params));
  return 0;
}
C
# shellcheck disable=SC2086
"$cc" $cflags $strict -o "$work/linked-host" "$work/linked-host.c" \
  $(pc --cflags --libs kelmaris-link) || fail "a host linked against the module does not link"
readelf -d "$work/linked-host" | grep -q 'NEEDED.*\[KELMARIS.DLL\]' || fail "the linked host needs no KELMARIS.DLL"
out=$(cd "$work" && TALVEN_MACHINE=$m timeout 60 ./linked-host) || fail "the linked host failed: $out"
[ "$out" = "$(printf 'read MONITOR.CFG\n2.1 result 0')" ] || fail "the linked host printed: $out"

echo "install_test: $elves binaries installed without build paths; the example host ran to result 0" \
  "without a help box, with its own help table too; a linked host ran"
