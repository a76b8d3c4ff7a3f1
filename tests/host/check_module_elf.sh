#!/usr/bin/env bash
# Checks the built KELMARIS.DLL as a host's loader sees it: an ELF shared object of this
# build's class (32-bit for i686), SONAME KELMARIS.DLL, the four entry points and the
# ordinal table exported, and no library needed beyond the C/C++ runtime and libtalven.so
# (plus the sanitizer runtimes in the asan build).
#   check_module_elf.sh DLL ARCH SANITIZED(0|1)
set -euo pipefail
dll=$1 arch=$2 sanitized=$3
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

header=$(readelf -h "$dll")
want_class=ELF64
[ "$arch" = i686 ] && want_class=ELF32
grep -Eq "Class:[[:space:]]+$want_class" <<<"$header" || fail "class is not $want_class"
grep -Eq "Type:[[:space:]]+DYN" <<<"$header" || fail "not a shared object"
if [ "$arch" = i686 ]; then
  grep -Eq "Machine:[[:space:]]+Intel 80386" <<<"$header" || fail "machine is not Intel 80386"
fi

dynamic=$(readelf -d "$dll")
grep -q "Library soname: \[KELMARIS.DLL\]" <<<"$dynamic" || fail "SONAME is not KELMARIS.DLL"

# Defined, global, default-visibility symbols of the dynamic symbol table.
exported=$(readelf --dyn-syms -W "$dll" | awk '$7 != "UND" && $5 == "GLOBAL" && $6 == "DEFAULT" {print $4, $8}')
for name in DEFAULT_PRIMARY SELECTED_PRIMARY DEFAULT_SECONDARY SELECTED_SECONDARY; do
  grep -qx "FUNC $name" <<<"$exported" || fail "entry point $name is not exported"
done
grep -qx "OBJECT TvModuleOrdinals" <<<"$exported" || fail "TvModuleOrdinals is not exported"

allowed='^(libtalven\.so|libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]+)$'
[ "$sanitized" = 1 ] && allowed='^(libtalven\.so|libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]+|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+)$'
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
grep -qx libtalven.so <<<"$needed" || fail "does not need libtalven.so"
while read -r library; do
  [ -z "$library" ] && continue
  grep -Eq "$allowed" <<<"$library" || fail "needs $library"
done <<<"$needed"

[ "$status" = 0 ] && echo "KELMARIS.DLL: $want_class, exports and needed libraries as expected"
exit "$status"
