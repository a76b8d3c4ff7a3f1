#!/bin/sh
# A benchmark's short run (its --smoke), checked for the shape of the table it ends with:
# the header, then ROWS goal rows, each with a ratio median (min-max), the spread of the
# process medians and a verdict that is not a failure. Its figures are not checked: they
# come from scripts/bench-all.sh on a quiet machine.
#   bench/check_table.sh ROWS PROGRAM ARGS...
set -u
rows=$1
shift
out=$("$@")
status=$?
# 0: every goal met, 1: not every one; anything else is an error.
if [ "$status" -gt 1 ]; then
  printf '%s\n%s ended with status %s\n' "$out" "$1" "$status"
  exit 1
fi
header='| goal | ratio median (min-max) | spread of process medians | verdict |'
if ! printf '%s\n' "$out" | grep -qxF "$header"; then
  printf '%s\nno table header\n' "$out"
  exit 1
fi
# A ratio of differences (grep less its start) may come out below zero in a disturbed pair.
number='-?[0-9]+\.[0-9]+'
row="^\| (i686|x86_64) .+ (<=|>=) [0-9.]+ \| $number \($number-$number\) \| $number-$number \| (met|NOT met|undecided: spread too wide) \|\$"
found=$(printf '%s\n' "$out" | grep -cE "$row")
if [ "$found" != "$rows" ]; then
  printf '%s\n%s goal rows of the expected shape, %s expected\n' "$out" "$found" "$rows"
  exit 1
fi
