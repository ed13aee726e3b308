#!/usr/bin/env bash
# Runs the documentation's VBScript sample (docs/samples/translate.vbs, the
# one the README shows) under Wine's cscript of each module's bitness, on a
# file that translates, a missing one and one whose arrays cannot start at 0,
# and checks what it prints and what it leaves: no copy in any case, every
# source as it was. The sample prints no marker of its own, so each run must
# print exactly the lines expected of it (a script that dies prints nothing).
# usage: sample_client_test.sh WINE_RUN FIXTURE_WRITER SAMPLE WORK_DIR MODULE...
set -euo pipefail
wine_run=$1 writer=$2 sample=$3 work=$4
shift 4
source "$(dirname "$0")/wine_hosts.sh"

rm -rf "$work"
mkdir -p "$work"
for module in "$@"; do register "${module%%=*}" "${module#*=}"; done
work_path=$(windows_path "$work")
"$wine_run" "$writer" "$work_path" || fail "the fixture writer exited with $?: $writer"
sample_path=$(windows_path "$sample")
cp "$work/experiment.dat" "$work/experiment.before"
cp "$work/overflow.dat" "$work/overflow.before"

# expect BITS NAME PATTERN: the sample on NAME prints one line matching PATTERN.
expect() {
  local bits=$1 name=$2 pattern=$3 output status=0
  output=$(wine_as "$bits" cscript //nologo "$sample_path" "$work_path\\$name" | tr -d '\r') || status=$?
  printf '%s\n' "$output"
  [[ $status -eq 0 ]] || fail "the sample on $name from the $bits-bit cscript exited with $status"
  [[ $(wc -l <<<"$output") -eq 1 ]] && grep -qE "$pattern" <<<"$output" ||
    fail "the sample on $name from the $bits-bit cscript printed, instead of one line matching '$pattern': $output"
}
for module in "$@"; do
  bits=${module%%=*}
  echo "== $(basename "$sample") from the $bits-bit cscript"
  expect "$bits" experiment.dat '^translated .*\\experiment\.dat into .*\\experiment\.ctmp$'
  expect "$bits" missing.dat '^cannot translate .*\\missing\.dat: .+'
  expect "$bits" overflow.dat '^cannot translate .*\\overflow\.dat: .*Overflow'
  for left in experiment.ctmp missing.ctmp overflow.ctmp; do
    [[ ! -e $work/$left ]] || fail "the sample left $left behind"
  done
  cmp -s "$work/experiment.dat" "$work/experiment.before" || fail "the sample changed experiment.dat"
  cmp -s "$work/overflow.dat" "$work/overflow.before" || fail "the sample changed overflow.dat"
done
echo "VEMRA-SAMPLE-CLIENT-OK"
