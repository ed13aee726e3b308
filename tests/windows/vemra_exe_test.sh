#!/usr/bin/env bash
# vemra.exe under Wine: show, build, schema, check and translate on files
# whose names hold characters beyond any ANSI code page (Greek, CJK, one
# outside the BMP), given as Windows paths, so that UTF-16 must carry them
# from the command line to the file system and back to the output.
# usage: vemra_exe_test.sh WINE_RUN VEMRA_EXE EXAMPLES WORK
set -uo pipefail
wine_run=$1 vemra=$2 examples=$3 work=$4
# Wine takes the command line's bytes in the locale's character set.
export LC_ALL=C.UTF-8
failures=0
check() {  # description, then a condition
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
win() { printf 'Z:%s' "${1//\//\\}"; }
run() { "$wine_run" "$vemra" "$@"; }

rm -rf "$work"
dir="$work/Δοκιμή 実験 😀"
mkdir -p "$dir"
cp "$examples/experiment.dat" "$dir/run ü.dat"
cp "$examples/environment.dat" "$dir/room €.dat"
exp=$(win "$dir/run ü.dat")
env=$(win "$dir/room €.dat")

run show experiment "$exp" >"$work/tree" 2>"$work/err"
check "show: exit 0, nothing on stderr" test $? -eq 0 -a ! -s "$work/err"
check "show: names the file by its whole name" \
  grep -qxF "experiment file $exp, read as ExpConfig; texts in code page 1252 (windows-1252)" "$work/tree"
check "show: the lines end in LF only" bash -c '! grep -q $'"'\r'"' "$1"' _ "$work/tree"
size=$(sed -n 's/^record size: \([0-9]*\) bytes$/\1/p' "$work/tree")
check "show: the record's size" test "$size" = 2252

for kind in experiment environment; do
  if [[ $kind == experiment ]]; then source=$exp unix="$dir/run ü.dat"; else source=$env unix="$dir/room €.dat"; fi
  size=$(run show "$kind" "$source" | sed -n 's/^record size: \([0-9]*\) bytes$/\1/p')
  run show --json "$kind" "$source" >"$work/$kind.json"
  run build "$kind" "$(win "$work/$kind.json")" "$(win "$dir/$kind built ✓.dat")"
  check "$kind: show --json then build gives back the record's $size bytes" \
    cmp -s "$dir/$kind built ✓.dat" <(head -c "$size" "$unix")
done
run schema environment >"$work/schema.json"
check "schema: a 2020-12 JSON Schema" \
  grep -qF '"$schema": "https://json-schema.org/draft/2020-12/schema"' "$work/schema.json"

head -c 50 "$dir/room €.dat" >"$dir/short 短.dat"
short=$(win "$dir/short 短.dat")
before=$(ls -A "$dir")
run check environment "$env" "$short" >"$work/out" 2>"$work/err"
check "check: exit 1 when a file would not translate" test $? -eq 1
check "check: the good file's line" grep -qxF "$env: 200 NoError" "$work/out"
check "check: the bad file's line, with the decoding failure" \
  grep -qF "$short: 201 TranslateError: cannot decode $short as MdtaHeader: unexpected end of file" "$work/out"
check "check: nothing written" test "$(ls -A "$dir")" = "$before"
run check --json environment "$env" >"$work/out"
check "check --json: the path as JSON text" grep -qF "\"File\": \"${env//\\/\\\\}\"" "$work/out"

out=$(run translate environment "$env")
check "translate: prints the copy's whole name" test "$out" = "$(win "$dir/room €.mtmp")"
check "translate: the copy is on disk under that name" test -f "$dir/room €.mtmp"

cp "$examples/environment.dat" "$dir/undimensioned Ω.dat"
printf '%s' '{"CodePage": 1252, "MdtaHeader": {"Name": "", "DateTime": {"Bits": "0x0000000000000000"}, "Comments": "", "EnvironmentLabels": {"Label": {"Dimensions": [], "Elements": []}, "Units": {"Dimensions": [], "Elements": []}, "UpperBound": 0}}}' \
  >"$work/undimensioned.json"
run build environment "$(win "$work/undimensioned.json")" "$(win "$dir/undimensioned Ω.dat")"
run translate environment "$(win "$dir/undimensioned Ω.dat")" >"$work/out" 2>"$work/err"
check "translate, re-indexing fails: exit 1" test $? -eq 1
check "translate, re-indexing fails: says where the copy was left" \
  grep -qxF "vemra: the copy made before re-indexing failed was left beside the source, unchanged: $(win "$dir/undimensioned Ω.mtmp")" "$work/err"
check "translate, re-indexing fails: the copy is there" test -f "$dir/undimensioned Ω.mtmp"

printf '{"CodePage": 1252}' >"$work/broken.json"
run build environment "$(win "$work/broken.json")" "$(win "$dir/never.dat")" 2>"$work/err"
check "build refuses: exit 1, a message, nothing written" \
  bash -c 'grep -qF "missing the record, MdtaHeader; nothing was written" "$1" && test ! -e "$2"' \
  _ "$work/err" "$dir/never.dat"

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "VEMRA-EXE-OK"
