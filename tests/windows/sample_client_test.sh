#!/usr/bin/env bash
# Runs a sample host of the documentation, on a file that translates, a
# missing one and one whose arrays cannot start at 0, and checks what it
# prints and what it leaves: no copy in any case, every source as it was.
# SAMPLE is docs/samples/translate.vbs (the one the README shows), run by
# Wine's cscript of each module's bitness, or the program built from
# docs/samples/translate.cpp, run as it is. The samples print no marker of
# their own, so each run must print exactly the line expected of it (a
# script that dies prints nothing).
# usage: sample_client_test.sh WINE_RUN FIXTURE_WRITER SAMPLE WORK_DIR MODULE...
set -euo pipefail
wine_run=$1 writer=$2 sample=$3 work=$4
shift 4
source "$(dirname "$0")/wine_hosts.sh"

set_up_clients "$work" "$writer" "$@"
sample_path=$(windows_path "$sample")
cp "$work/experiment.dat" "$work/experiment.before"
cp "$work/overflow.dat" "$work/overflow.before"

# expect BITS NAME STATUS PATTERN: the sample on NAME prints one line
# matching PATTERN (the program also exits with STATUS; cscript with 0).
expect() {
  local bits=$1 name=$2 expected=$3 pattern=$4 output status=0
  if [[ $sample == *.exe ]]; then
    output=$(wine_as "$bits" "$sample" "$work_path\\$name" | tr -d '\r') || status=$?
  else
    expected=0
    output=$(wine_as "$bits" cscript //nologo "$sample_path" "$work_path\\$name" | tr -d '\r') || status=$?
  fi
  printf '%s\n' "$output"
  [[ $status -eq $expected ]] || fail "the sample on $name from the $bits-bit host exited with $status"
  [[ $(wc -l <<<"$output") -eq 1 ]] && grep -qE "$pattern" <<<"$output" ||
    fail "the sample on $name from the $bits-bit cscript printed, instead of one line matching '$pattern': $output"
}
for module in "$@"; do
  bits=${module%%=*}
  echo "== $(basename "$sample") as a $bits-bit host"
  expect "$bits" experiment.dat 0 '^translated .*\\experiment\.dat into .*\\experiment\.ctmp$'
  expect "$bits" missing.dat 1 '^cannot translate .*\\missing\.dat: .+'
  expect "$bits" overflow.dat 1 '^cannot translate .*\\overflow\.dat: .*Overflow'
  for left in experiment.ctmp missing.ctmp overflow.ctmp; do
    [[ ! -e $work/$left ]] || fail "the sample left $left behind"
  done
  cmp -s "$work/experiment.dat" "$work/experiment.before" || fail "the sample changed experiment.dat"
  cmp -s "$work/overflow.dat" "$work/overflow.before" || fail "the sample changed overflow.dat"
done
echo "VEMRA-SAMPLE-CLIENT-OK"
