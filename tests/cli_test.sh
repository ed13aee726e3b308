#!/usr/bin/env bash
# The vemra command line: output, exit status and error line of each kind of run.
set -u
vemra=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # description, then a condition
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

cp "$examples/experiment.dat" "$examples/environment.dat" "$work/"
out=$("$vemra" translate experiment "$work/experiment.dat" 2>"$work/err"); status=$?
check "experiment: exit 0" test $status -eq 0
check "experiment: prints the copy's path" test "$out" = "$work/experiment.ctmp"
check "experiment: nothing on stderr" test ! -s "$work/err"
check "experiment: copy as long as the source" \
  test "$(stat -c %s "$work/experiment.ctmp")" -eq "$(stat -c %s "$work/experiment.dat")"
check "experiment: source unchanged" cmp -s "$work/experiment.dat" "$examples/experiment.dat"

out=$("$vemra" translate environment "$work/environment.dat"); status=$?
check "environment: exit 0 and path" test $status -eq 0 -a "$out" = "$work/environment.mtmp"

"$vemra" translate environment "$work/missing.dat" >"$work/out" 2>"$work/err"; status=$?
check "failure: exit 1" test $status -eq 1
check "failure: nothing on stdout" test ! -s "$work/out"
check "failure: one line with code, name and text" \
  grep -qx "vemra: 201 TranslateError: cannot open $work/missing.dat for reading: No such file or directory" "$work/err"

for args in "" "translate" "translate experiment" "translate spreadsheet $work/x.dat" "bogus"; do
  # shellcheck disable=SC2086
  "$vemra" $args >/dev/null 2>"$work/err"; status=$?
  check "usage '$args': exit 2 with usage text" test $status -eq 2
  check "usage '$args': says how to call" grep -q "Usage" "$work/err"
done

out=$("$vemra" --help); status=$?
check "--help: exit 0" test $status -eq 0
check "--help: explains both kinds" bash -c "grep -q experiment <<<\"\$1\" && grep -q environment <<<\"\$1\"" _ "$out"

exit $((failures != 0))
