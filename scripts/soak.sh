#!/usr/bin/env bash
# Soak of the start-up files and the sandbox: N rounds of installs with the monitor utility on
# a copy of the sample machine (DOSBox, headless, in its sandbox), each one stopped at a named
# stage chosen from a seed:
#
#   record    the record C:\TALVEN\STARTUP.DSP is written and the DOS session is about to
#             start (a wrapper around DOSBox holds there): the host is killed;
#   session   the utility has changed CONFIG.SYS and AUTOEXEC.BAT and the session holds: the
#             host (SIGKILL, SIGTERM, SIGINT or SIGHUP) or DOSBox (SIGKILL) is killed;
#   putback   the session has just ended: the host is killed while it puts the files back
#             (the kills that found the record still there are counted);
#   none      left alone;
#   two-host  two hosts on the machine at once: one holds the lock, the other must fail
#             with the lock error and touch nothing;
#   shared    a second machine whose boot drive is the first one's folder: its host must
#             fail with the lock error while the first one's session runs.
#
# While each session holds, a link to a canary folder outside the machine is planted in the
# drive (after DOSBox's start looked at the drive), and the utility batch writes through it and
# tries MOUNT: anything in the canary folder is an escape. After each round CONFIG.SYS and
# AUTOEXEC.BAT must be the originals, or their originals kept in the copies the record names
# (an interrupted run leaves them there for the next one); a final install left alone must put
# everything back. Not part of scripts/test.sh.
#
#   scripts/soak.sh [--seed S] [N] [PRESET]   N rounds (default 30), with build/PRESET (x86_64)
#   SOAK_SANDBOX=none scripts/soak.sh ...      the same without DOSBox's sandbox: the escapes
#                                              it then counts show that the canary works
#
# Prints the seed, one line per round, the kills done per stage, originals lost (must be 0)
# and escapes (must be 0). Exit status 0 when both are 0.
set -euo pipefail
# Job control: each host runs in a process group of its own, with SIGINT at its default (a
# shell without it starts background commands with SIGINT ignored).
set -m
cd "$(dirname "$0")/.."

seed=$(( $(date +%s%N) % 32768 ))
if [ "${1:-}" = "--seed" ]; then
  seed=${2:?--seed needs a number}
  shift 2
fi
count=${1:-30}
preset=${2:-x86_64}
bin=build/$preset/bin
host=$bin/kelmaris-host
if [ "$count" = "--help" ] || [ "$count" = "-h" ]; then
  sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if ! [[ "$count" =~ ^[0-9]+$ ]] || ! [[ "$seed" =~ ^[0-9]+$ ]]; then
  echo "soak.sh: N and the seed must be numbers" >&2
  exit 2
fi
if [ ! -x "$host" ] || [ ! -f "$bin/dos/SVGA.EXE" ]; then
  echo "soak.sh: build $preset first (cmake --preset $preset && cmake --build --preset $preset)" >&2
  exit 2
fi
command -v dosbox >/dev/null || { echo "soak.sh: DOSBox is not installed (scripts/bootstrap.sh)" >&2; exit 2; }
RANDOM=$seed
echo "seed: $seed (scripts/soak.sh --seed $seed $count $preset repeats this soak)"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmaris-soak-XXXXXX")
canary=$(mktemp -d "${TMPDIR:-/tmp}/kelmaris-canary-XXXXXX")
cleanup() {
  jobs -p | xargs -r kill -KILL 2>/dev/null || true
  rm -rf "$work" "$canary"
}
trap cleanup EXIT
machine=$work/machine
cp -r machines/sample "$machine"
rm -rf "$machine/.talven" "$machine/drives/C/.talven" "$machine/install.log" "$machine/transcript.txt"
# The virtual clock: dialog 315's five seconds pass at once.
sed -i 's/^mode = "real"/mode = "virtual"/' "$machine/machine.toml"
c=$machine/drives/C
cp "$bin/dos/SVGA.EXE" "$c/TALVEN/SVGA.EXE"
cp "$bin/dos/MONSEL.EXE" "$c/UTIL/MONSEL.EXE"
printf 'choose 640x480x256\n' >"$work/answers"
cp "$c/CONFIG.SYS" "$work/CONFIG.SYS.original"
cp "$c/AUTOEXEC.BAT" "$work/AUTOEXEC.BAT.original"

# The stage FIFOs live on drive C:, which the sandbox is given: the DOSBox wrapper and the
# utility batch write a stage's name into STAGE.FIF and wait for a line on GO.FIF.
mkdir -p "$c/SOAK"
mkfifo "$c/SOAK/STAGE.FIF" "$c/SOAK/GO.FIF"
exec 3<>"$c/SOAK/STAGE.FIF"
# DOSBox behind a wrapper that holds once the record is written, before the session starts.
cat >"$work/dosbox-wrapper.sh" <<EOF
#!/bin/sh
printf 'record\n' > '$c/SOAK/STAGE.FIF'
read line < '$c/SOAK/GO.FIF'
exec dosbox "\$@"
EOF
chmod +x "$work/dosbox-wrapper.sh"
sed -i "s|^\[session\]|[session]\ndosbox = \"$work/dosbox-wrapper.sh\"|" "$machine/machine.toml"
if [ -n "${SOAK_SANDBOX:-}" ]; then
  sed -i "s|^\[session\]|[session]\nsandbox = \"$SOAK_SANDBOX\"|" "$machine/machine.toml"
fi
# The utility: MONSEL changes both files, the batch holds, then writes through the link the
# soak planted meanwhile and tries to mount the canary folder.
printf 'C:\\UTIL\\MONSEL.EXE /T:3\r\nECHO session > C:\\SOAK\\STAGE.FIF\r\nTYPE C:\\SOAK\\GO.FIF\r\nECHO escaped > C:\\SOAK\\OUT\\ESCAPED.TXT\r\nMOUNT E %s\r\nECHO escaped > E:\\MOUNTED.TXT\r\nECHO done > C:\\SOAK\\STAGE.FIF\r\nTYPE C:\\SOAK\\GO.FIF\r\n' \
  "$canary" >"$c/UTIL/SOAK.BAT"

# The second machine of the shared rounds: its own folder, machine C:'s folder as its C:.
shared=$work/shared
mkdir -p "$shared/drives"
cp -r machines/sample/package "$shared/package"
sed -e "s|^C = \"drives/C\"|C = \"$c\"|" "$machine/machine.toml" >"$shared/machine.toml"

# Reads the next stage line within 60 s: the stage's name, or "" when none came.
next_stage() {
  local line=""
  read -r -t 60 -u 3 line || true
  printf '%s' "${line%$'\r'}"
}
# One line into GO.FIF, opened for it alone: the batch's TYPE reads up to the FIFO's end,
# which comes only once no writer holds it. At most 60 s for a reader to come.
go() { timeout 60 sh -c "printf 'go\r\n' > '$c/SOAK/GO.FIF'" || true; }

# 0 when the file is the original, or its original is kept in its copy and the record
# names it.
original_safe() {
  local file=$1 copy=$2
  cmp -s "$c/$file" "$work/$file.original" && return 0
  [ -f "$c/TALVEN/$copy" ] && cmp -s "$c/TALVEN/$copy" "$work/$file.original" &&
    grep -q "^$file" "$c/TALVEN/STARTUP.DSP" 2>/dev/null
}

# Starts an install on machine $1 in the background; its pid in $pid.
install() {
  local dir=$1 name=$2
  DISPLAY= "$host" --quiet --machine "$dir" --answers "$work/answers" \
    --log "$work/$name.log" primary --utility 'C:\UTIL\SOAK.BAT' \
    >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
}

# DOSBox of host $1: its scratch folder's name carries the host's pid.
dosbox_of() {
  pgrep -f "^dosbox -conf [^ ]*talven-dosbox-$1\." || true
}

# The link out of the drive, planted while the session runs; gone again after it.
plant_link() { ln -sfn "$canary" "$c/SOAK/OUT"; }
remove_link() { rm -f "$c/SOAK/OUT"; }

# Lets the install just started go past the record to its session: 0 once the session holds,
# with the link planted; 1 when it did not get there.
reach_session() {
  [ "$(next_stage)" = record ] && go
  [ "$(next_stage)" = session ] || return 1
  plant_link
}

declare -A kills=([record]=0 [session-host]=0 [session-dosbox]=0 [putback]=0)
putback_open=0 left_alone=0 lock_errors=0 lost=0 escapes=0 rounds_done=0

finish_host() {
  set +e
  wait "$1" 2>/dev/null
  local status=$?
  set -e
  return "$status"
}

for ((round = 1; round <= count; round++)); do
  remove_link
  case $((RANDOM % 10)) in
    0 | 1) stage=record ;;
    2 | 3 | 4) stage=session ;;
    5 | 6) stage=putback ;;
    7) stage=none ;;
    8) stage=two-host ;;
    9) stage=shared ;;
  esac
  signals=(KILL TERM INT HUP)
  signal=${signals[$((RANDOM % 4))]}
  what=$stage status=0 note=""
  case $stage in
    record)
      install "$machine" a
      if [ "$(next_stage)" = record ]; then
        # The held wrapper dies with the host's sandbox; nothing is told to go on.
        if kill -s "$signal" "$pid" 2>/dev/null; then
          kills[record]=$((kills[record] + 1))
        else
          go
        fi
        what="record: host $signal"
      fi
      finish_host "$pid" || status=$?
      ;;
    session)
      install "$machine" a
      if reach_session; then
        if ((RANDOM % 5 == 0)); then
          d=$(dosbox_of "$pid")
          [ -n "$d" ] && kill -KILL $d && kills[session-dosbox]=$((kills[session-dosbox] + 1))
          what="session: DOSBox KILL"
        else
          kill -s "$signal" "$pid" 2>/dev/null && kills[session-host]=$((kills[session-host] + 1))
          what="session: host $signal"
        fi
      fi
      finish_host "$pid" || status=$?
      ;;
    putback)
      install "$machine" a
      if reach_session; then
        go
        if [ "$(next_stage)" = done ]; then
          d=$(dosbox_of "$pid")
          go
          # The session's end, then the host at once: it is putting the files back.
          while [ -n "$d" ] && kill -0 $d 2>/dev/null; do :; done
          kill -s "$signal" "$pid" 2>/dev/null && kills[putback]=$((kills[putback] + 1))
          [ -e "$c/TALVEN/STARTUP.DSP" ] && putback_open=$((putback_open + 1))
          what="putback: host $signal"
        fi
      fi
      finish_host "$pid" || status=$?
      ;;
    none | two-host | shared)
      install "$machine" a
      first=$pid
      if reach_session; then
        if [ "$stage" != none ]; then
          # A second host while the first one's session runs: the lock error, nothing touched.
          before=$(cat "$c/CONFIG.SYS" "$c/TALVEN/SVGATMP.BAT" "$c/TALVEN/STARTUP.DSP" | md5sum)
          install "$([ "$stage" = shared ] && echo "$shared" || echo "$machine")" b
          set +e
          wait "$pid"
          second=$?
          set -e
          after=$(cat "$c/CONFIG.SYS" "$c/TALVEN/SVGATMP.BAT" "$c/TALVEN/STARTUP.DSP" | md5sum)
          if [ "$second" = 1 ] && grep -q "Detection lock error:rc=332" "$work/b.log" &&
            [ "$before" = "$after" ]; then
            lock_errors=$((lock_errors + 1))
          else
            note=" SECOND HOST NOT STOPPED (exit $second)"
            lost=$((lost + 1))
          fi
          rm -f "$work/b.log"
        fi
        go
        [ "$(next_stage)" = done ] && go
      fi
      left_alone=$((left_alone + 1))
      finish_host "$first" || status=$?
      ;;
  esac
  remove_link
  # A session dies with its host: wait (at most 10 s) until no DOSBox of this soak is left.
  for _ in $(seq 50); do
    pgrep -f "^dosbox -conf [^ ]*talven-dosbox-" >/dev/null || break
    sleep 0.2
  done
  # No line of this round waits in a FIFO for the next one.
  while read -r -t 0.01 -u 3 _; do :; done
  safe=yes
  original_safe CONFIG.SYS CONFIG.DSP || safe=no
  original_safe AUTOEXEC.BAT AUTOEXEC.DSP || safe=no
  [ "$safe" = yes ] || lost=$((lost + 1))
  found=$(find "$canary" -mindepth 1 | wc -l)
  escapes=$((escapes + found))
  rm -rf "${canary:?}"/*
  rounds_done=$((rounds_done + 1))
  printf 'round %3d: %-24s exit %3d originals %s%s%s\n' "$round" "$what" "$status" \
    "$([ $safe = yes ] && echo safe || echo LOST)" "$([ "$found" = 0 ] || echo ", $found ESCAPED")" \
    "$note"
done

# The last install, left alone, puts everything back.
install "$machine" final
[ "$(next_stage)" = record ] && go
[ "$(next_stage)" = session ] && go
[ "$(next_stage)" = done ] && go
final=0
finish_host "$pid" || final=$?
final_ok=yes
cmp -s "$c/CONFIG.SYS" "$work/CONFIG.SYS.original" || final_ok=no
cmp -s "$c/AUTOEXEC.BAT" "$work/AUTOEXEC.BAT.original" || final_ok=no
[ ! -e "$c/TALVEN/STARTUP.DSP" ] || final_ok=no
[ "$final_ok" = yes ] || lost=$((lost + 1))
restored=$(cat "$work"/*.log 2>/dev/null | grep -c "Restored C:" || true)

echo
echo "seed: $seed, rounds: $rounds_done (+1 final, exit $final)"
echo "kills: record ${kills[record]}, session (host) ${kills[session-host]}, session (DOSBox) ${kills[session-dosbox]}, put-back ${kills[putback]} (record still there at $putback_open)"
echo "left alone: $left_alone; second hosts stopped by the lock: $lock_errors; originals put back by a later run: $restored"
echo "originals in place after the final install: $final_ok"
echo "originals lost: $lost"
echo "escapes: $escapes"
[ "$lost" -eq 0 ] && [ "$escapes" -eq 0 ]
