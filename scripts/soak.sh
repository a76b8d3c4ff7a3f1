#!/usr/bin/env bash
# Soak of the start-up files: N installs with the monitor utility on one copy of the sample
# machine (DOSBox, headless), each killed at a random moment (the host by SIGKILL, SIGTERM,
# SIGINT or SIGHUP, or DOSBox by SIGKILL), or left alone. After each install it checks that
# CONFIG.SYS and AUTOEXEC.BAT are the originals, or that their originals are kept in the
# copies that the record C:\TALVEN\STARTUP.DSP names (an interrupted run leaves them there
# for the next one). At the end one more install, left alone, must leave the originals in
# place. Not part of scripts/test.sh.
#
#   scripts/soak.sh N [PRESET]      N installs (default 20), with build/PRESET (x86_64)
#
# Prints one line per install and the figures: installs, kills of each kind, results,
# originals lost (the goal is 0). Exit status 0 when none was lost.
set -euo pipefail
# Job control: the host runs in a process group of its own, with SIGINT at its default (a
# shell without it starts background commands with SIGINT ignored).
set -m
cd "$(dirname "$0")/.."

count=${1:-20}
preset=${2:-x86_64}
bin=build/$preset/bin
host=$bin/kelmaris-host
if [ "$count" = "--help" ] || [ "$count" = "-h" ]; then
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if ! [[ "$count" =~ ^[0-9]+$ ]]; then
  echo "soak.sh: N must be a number of installs" >&2
  exit 2
fi
if [ ! -x "$host" ] || [ ! -f "$bin/dos/SVGA.EXE" ]; then
  echo "soak.sh: build $preset first (cmake --preset $preset && cmake --build --preset $preset)" >&2
  exit 2
fi
command -v dosbox >/dev/null || { echo "soak.sh: DOSBox is not installed (scripts/bootstrap.sh)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmaris-soak-XXXXXX")
trap 'rm -rf "$work"' EXIT
machine=$work/machine
cp -r machines/sample "$machine"
rm -rf "$machine/.talven" "$machine/install.log" "$machine/transcript.txt"
# The virtual clock: dialog 315's five seconds pass at once.
sed -i 's/^mode = "real"/mode = "virtual"/' "$machine/machine.toml"
cp "$bin/dos/SVGA.EXE" "$machine/drives/C/TALVEN/SVGA.EXE"
cp "$bin/dos/MONSEL.EXE" "$machine/drives/C/UTIL/MONSEL.EXE"
printf 'choose 640x480x256\n' >"$work/answers"
c=$machine/drives/C
cp "$c/CONFIG.SYS" "$work/CONFIG.SYS.original"
cp "$c/AUTOEXEC.BAT" "$work/AUTOEXEC.BAT.original"

# 0 when the file is the original, or its original is kept in its copy and the record
# names it.
original_safe() {
  local file=$1 copy=$2
  cmp -s "$c/$file" "$work/$file.original" && return 0
  [ -f "$c/TALVEN/$copy" ] && cmp -s "$c/TALVEN/$copy" "$work/$file.original" &&
    grep -q "^$file" "$c/TALVEN/STARTUP.DSP" 2>/dev/null
}

install() {
  DISPLAY= "$host" --quiet --machine "$machine" --answers "$work/answers" \
    --log "$machine/install.log" primary --utility 'C:\UTIL\MONSEL.EXE /T:3' \
    >"$work/out" 2>"$work/err" &
  pid=$!
}

kills_host=0 kills_dosbox=0 left_alone=0 results_zero=0 results_other=0 lost=0
for ((run = 1; run <= count; run++)); do
  install
  # A moment within the install's usual second and a half.
  sleep "$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", r / 32768 * 1.5 }')"
  what=none
  case $((RANDOM % 6)) in
    0) what=host-KILL ;;
    1) what=host-TERM ;;
    2) what=host-INT ;;
    3) what=host-HUP ;;
    4) what=dosbox-KILL ;;
  esac
  acted=$what
  dosbox=$(pgrep -P "$pid" -f dosbox.conf || true)
  case $what in
    host-*)
      if kill -0 "$pid" 2>/dev/null; then
        kill -s "${what#host-}" "$pid" 2>/dev/null && kills_host=$((kills_host + 1)) || acted="none (ended)"
      else
        acted="none (ended)"
      fi
      ;;
    dosbox-KILL)
      if [ -n "$dosbox" ]; then
        kill -KILL $dosbox && kills_dosbox=$((kills_dosbox + 1))
      else
        acted="none (no DOSBox running)"
      fi
      ;;
  esac
  [ "${acted%% *}" = none ] && left_alone=$((left_alone + 1))
  set +e
  wait "$pid" 2>/dev/null
  status=$?
  set -e
  # A session dies with its host; give the kernel its moment to end it.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    [ -n "$dosbox" ] && kill -0 $dosbox 2>/dev/null || break
    sleep 0.2
  done
  result=$(sed -n 's/^result //p' "$work/out" | head -n 1)
  if [ "$result" = 0 ]; then results_zero=$((results_zero + 1)); else results_other=$((results_other + 1)); fi
  safe=yes
  original_safe CONFIG.SYS CONFIG.DSP || safe=no
  original_safe AUTOEXEC.BAT AUTOEXEC.DSP || safe=no
  [ "$safe" = yes ] || lost=$((lost + 1))
  printf 'install %3d: %-26s exit %3d result %-6s originals %s\n' \
    "$run" "$acted" "$status" "${result:--}" "$([ $safe = yes ] && echo safe || echo LOST)"
done

# The last install, left alone, puts everything back.
install
set +e
wait "$pid"
final=$?
set -e
final_ok=yes
cmp -s "$c/CONFIG.SYS" "$work/CONFIG.SYS.original" || final_ok=no
cmp -s "$c/AUTOEXEC.BAT" "$work/AUTOEXEC.BAT.original" || final_ok=no
[ ! -e "$c/TALVEN/STARTUP.DSP" ] || final_ok=no
[ "$final_ok" = yes ] || lost=$((lost + 1))
restored=$(grep -c "Restored C:" "$machine/install.log" || true)

echo
echo "installs: $count (+1 final, exit $final), host kills: $kills_host, DOSBox kills: $kills_dosbox, left alone: $left_alone"
echo "results: $results_zero of 0, $results_other other; originals put back by a later run: $restored"
echo "originals in place after the final install: $final_ok"
echo "originals lost: $lost"
[ "$lost" -eq 0 ]
