#!/usr/bin/env bash
# The vemra command line: output, exit status and error line of each kind of run.
set -u
vemra=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../harness/checks.sh"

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

# Wrong usage: exit 2, one line naming what was wrong, one saying where to read more.
while IFS='|' read -r args line; do
  # shellcheck disable=SC2086
  "$vemra" $args >/dev/null 2>"$work/err" </dev/null; status=$?
  check "usage '$args': exit 2" test $status -eq 2
  check "usage '$args': names what was wrong" test "$(head -n 1 "$work/err")" = "$line"
  check "usage '$args': then where to read more, nothing else" \
    test "$(tail -n +2 "$work/err")" = "Try '${line%%: *} --help'."
done <<CASES
|vemra: a command is required: one of translate, show, build, schema, check
translate|vemra translate: kind is required
translate experiment|vemra translate: file is required
translate spreadsheet x.dat|vemra translate: unknown kind 'spreadsheet'; the kinds are experiment, environment and auto
translate experment x.dat|vemra translate: unknown kind 'experment' (did you mean experiment?); the kinds are experiment, environment and auto
build auto x.json out.dat|vemra build: unknown kind 'auto'; the kinds are experiment and environment
bogus|vemra: unknown command 'bogus'
chek experiment x.dat|vemra: unknown command 'chek' (did you mean check?)
shwo experiment x.dat|vemra: unknown command 'shwo' (did you mean show?)
buidl experiment x.json out.dat|vemra: unknown command 'buidl' (did you mean build?)
--bogus|vemra: unknown option '--bogus'
--verison|vemra: unknown option '--verison' (did you mean --version?)
check --jsn experiment x.dat|vemra check: unknown option '--jsn' (did you mean --json?)
check --bogus experiment x.dat|vemra check: unknown option '--bogus'
check -x experiment x.dat|vemra check: unknown option '-x'
schema experiment extra|vemra schema: unexpected argument 'extra'
check experiment|vemra check: no files to check: name them, or give --files-from
check -0 experiment x.dat|vemra check: --null requires --files-from
check -j 0 experiment x.dat|vemra check: --jobs: the number of jobs is a whole number from 1 on, not '0'
check experiment - -|vemra check: standard input (-) can be read only once
check --files-from - experiment -|vemra check: standard input (-) can be read only once
CASES

out=$("$vemra" --version); status=$?
check "--version: exit 0, the version alone" bash -c '[[ $1 -eq 0 && $2 =~ ^vemra\ [0-9]+\.[0-9]+\.[0-9]+$ ]]' _ "$status" "$out"

# --version alone is answered without the parser: byte for byte the parser's answer.
"$vemra" --version >"$work/alone"
"$vemra" --version --version >"$work/parsed"
check "--version alone: the parser's bytes" cmp -s "$work/alone" "$work/parsed"

out=$("$vemra" --help); status=$?
check "--help: exit 0" test $status -eq 0
check "--help: explains both kinds" bash -c "grep -q experiment <<<\"\$1\" && grep -q environment <<<\"\$1\"" _ "$out"
check "--help: says where check's reasons go" grep -qF "check's line per file with its reason" <<<"$out"
check "--help: no longer sends them to standard error" bash -c '! grep -qF "reason is on standard error" <<<"$1"' _ "$out"
out=$("$vemra" check --help); status=$?
check "check --help: exit 0, says where each output goes" \
  bash -c '[[ $1 -eq 0 ]] && grep -q "^Standard output: one line per file" <<<"$2" && grep -q "^Standard error: a count" <<<"$2"' _ "$status" "$out"

end_checks VEMRA-CLI-OK
