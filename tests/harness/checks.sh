# The checks of a script test, sourced by each: `check DESCRIPTION COMMAND...`
# runs the command and prints "ok: DESCRIPTION" or "FAIL: DESCRIPTION",
# counting the failures; `end_checks MARKER` ends the script, printing the
# success marker only when every check held.
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
end_checks() {
  if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1"
}
