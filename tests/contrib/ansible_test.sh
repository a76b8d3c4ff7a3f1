#!/usr/bin/env bash
# The Ansible example (contrib/ansible/kelmaris-install.yml) against this machine: four
# machine folders as four inventory hosts with ansible_connection=local, the package step
# left out (nothing is installed on the test machine: the build's kelmaris-host, sample
# machine and DOS programs stand in for the packages'), one playbook run. Each host must end
# with result 0 and its result, install log and a row of the gathered table on the
# controller.
#   ansible_test.sh SOURCE_DIR BIN_DIR
# Exit status 77 (skipped) where ansible-playbook or DOSBox is missing.
set -euo pipefail
source_dir=$1
bin_dir=$2

for program in ansible-playbook dosbox; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "ansible_test: skipped: $program is not installed (scripts/bootstrap.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmaris-ansible-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Ansible's own files stay in the test's folder, not in the user's home.
export ANSIBLE_HOME="$work/ansible" ANSIBLE_LOCAL_TEMP="$work/ansible/tmp"
export ANSIBLE_REMOTE_TEMP="$work/ansible/remote" ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0
export ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_FORKS=4 ANSIBLE_STDOUT_CALLBACK=default
export DISPLAY= WAYLAND_DISPLAY=

{
  echo "[kelmaris_machines]"
  for n in 1 2 3 4; do
    echo "pc$n kelmaris_machine=$work/lab/pc$n"
  done
  echo
  echo "[kelmaris_machines:vars]"
  echo "ansible_connection=local"
  echo "ansible_python_interpreter=/usr/bin/python3"
} >"$work/inventory.ini"
cat >"$work/vars.json" <<VARS
{"kelmaris_install_packages": false,
 "kelmaris_host": "$bin_dir/kelmaris-host",
 "kelmaris_sample": "$bin_dir/sample-machine",
 "kelmaris_dos": "$bin_dir/dos",
 "kelmaris_results": "$work/results"}
VARS
mkdir -p "$work/lab"

if ! ansible-playbook -i "$work/inventory.ini" -e "@$work/vars.json" \
    "$source_dir/contrib/ansible/kelmaris-install.yml" >"$work/playbook.log" 2>&1; then
  cat "$work/playbook.log"
  echo "ansible_test: FAIL: the playbook failed"
  exit 1
fi

status=0
fail() {
  echo "ansible_test: FAIL: $*"
  status=1
}
for n in 1 2 3 4; do
  result="$work/results/pc$n.json"
  [ -s "$result" ] || { fail "pc$n: no result fetched"; continue; }
  /usr/bin/python3 - "$result" "$work/lab/pc$n" <<'PY' || fail "pc$n: $(cat "$result")"
import json, sys
run = json.load(open(sys.argv[1]))
assert run["result"] == 0 and run["outcome"] == "installed", run["closing"]
assert run["machine"] == sys.argv[2], run["machine"]
assert run["front_end"] == "none", run["front_end"]
assert run["mode"] == "1024x768x256", run["mode"]
PY
  [ -e "$work/results/pc$n.install.log" ] || fail "pc$n: no install log fetched"
  grep -q '^dialog 315 end code=0$' "$work/lab/pc$n/transcript.txt" ||
    fail "pc$n: no detection in the transcript"
  grep -q "^pc$n	$work/lab/pc$n	installed	0	1024x768x256	" "$work/results/summary.tsv" ||
    fail "pc$n: no row 'installed 0' in the gathered table"
done
[ "$(wc -l <"$work/results/summary.tsv")" -eq 5 ] || fail "the table has not 4 rows"
if [ "$status" -ne 0 ]; then
  cat "$work/playbook.log" "$work/results/summary.tsv"
else
  cat "$work/results/summary.tsv"
  echo "ansible_test: 4 hosts installed, results gathered"
fi
exit "$status"
