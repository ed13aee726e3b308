#!/usr/bin/env bash
# Runs a test harness and passes only when it exits with 0 and its last line
# is its success marker: ctest's PASS_REGULAR_EXPRESSION alone would ignore
# the exit status, and the exit status alone would miss a harness that
# stopped early without a word.
# usage: run_to_marker.sh MARKER COMMAND [ARG...]
set -uo pipefail
marker=$1
shift
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
if [[ $status -ne 0 ]]; then
  echo "FAIL: $(basename "$1") exited with $status"
  exit 1
fi
# A Windows program ends its lines with a carriage return.
if [[ $(tail -n 1 "$output" | tr -d '\r') != "$marker" ]]; then
  echo "FAIL: $(basename "$1") exited with 0 but its last line is not $marker"
  exit 1
fi
