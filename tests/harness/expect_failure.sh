#!/usr/bin/env bash
# A negative control: runs a harness against a stand-in that breaks one step
# and passes only when the harness fails (exits non-zero) and says which step
# failed, in a line that matches PATTERN (grep -E).
# usage: expect_failure.sh PATTERN COMMAND [ARG...]
set -uo pipefail
pattern=$1
shift
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" >"$output" 2>&1
status=$?
sed 's/^/  | /' "$output"
if [[ $status -eq 0 ]]; then
  echo "negative control broken: $(basename "$1") passed against the stand-in"
  exit 1
fi
if ! grep -qE -- "$pattern" "$output"; then
  echo "negative control broken: $(basename "$1") exited with $status without a line matching: $pattern"
  exit 1
fi
echo "the harness failed as it must (exit $status, and a line matching: $pattern)"
