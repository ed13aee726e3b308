#!/usr/bin/env bash
# vemra.exe under Wine: show, build, schema, check and translate on files
# whose names hold characters beyond any ANSI code page (Greek, CJK, one
# outside the BMP), given as Windows paths, so that UTF-16 must carry them
# from the command line to the file system and back to the output; file
# wildcards typed at a command prompt (cmd /c). Then each command once more
# beside the native tool on the same files, named relative to the same
# folder: the same output, exit status and file bytes.
# usage: vemra_exe_test.sh WINE_RUN VEMRA_EXE EXAMPLES WORK NATIVE_VEMRA
set -uo pipefail
wine_run=$1 vemra=$2 examples=$3 work=$4 native=$5
# Wine takes the command line's bytes in the locale's character set.
export LC_ALL=C.UTF-8
source "$(dirname "$0")/../harness/checks.sh"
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
  check "$kind: show --json exits with 0" test $? -eq 0
  run build "$kind" "$(win "$work/$kind.json")" "$(win "$dir/$kind built ✓.dat")"
  check "$kind: build exits with 0" test $? -eq 0
  check "$kind: show --json then build gives back the record's $size bytes" \
    cmp -s "$dir/$kind built ✓.dat" <(head -c "$size" "$unix")
done
run schema environment >"$work/schema.json"
check "schema: exits with 0" test $? -eq 0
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
check "check --json: exits with 0" test $? -eq 0
check "check --json: the path as JSON text" grep -qF "\"File\": \"${env//\\/\\\\}\"" "$work/out"

out=$(run translate environment "$env")
check "translate: exits with 0" test $? -eq 0
check "translate: prints the copy's whole name" test "$out" = "$(win "$dir/room €.mtmp")"
check "translate: the copy is on disk under that name" test -f "$dir/room €.mtmp"

cp "$examples/environment.dat" "$dir/undimensioned Ω.dat"
printf '%s' '{"CodePage": 1252, "MdtaHeader": {"Name": "", "DateTime": {"Bits": "0x0000000000000000"}, "Comments": "", "EnvironmentLabels": {"Label": {"Dimensions": [], "Elements": []}, "Units": {"Dimensions": [], "Elements": []}, "UpperBound": 0}}}' \
  >"$work/undimensioned.json"
run build environment "$(win "$work/undimensioned.json")" "$(win "$dir/undimensioned Ω.dat")"
check "build of an undimensioned record: exits with 0" test $? -eq 0
run translate environment "$(win "$dir/undimensioned Ω.dat")" >"$work/out" 2>"$work/err"
check "translate, re-indexing fails: exit 1" test $? -eq 1
check "translate, re-indexing fails: says where the copy was left" \
  grep -qxF "vemra: the copy made before re-indexing failed was left beside the source, unchanged: $(win "$dir/undimensioned Ω.mtmp")" "$work/err"
check "translate, re-indexing fails: the copy is there" test -f "$dir/undimensioned Ω.mtmp"
grep -qF "left beside the source" "$work/err" || { echo "its error output:"; cat "$work/err"; }

# Output that cannot be written: exit 1 and one line naming the output.
onto_full() {  # NAME ARG...
  local name=$1 status
  shift
  run "$@" >/dev/full 2>"$work/err"
  status=$?
  check "$name onto /dev/full: exit 1" test $status -eq 1
  # Besides check's summary line, which goes to standard error whatever became of the results.
  grep -v '^vemra check: [0-9]* files\?, ' "$work/err" >"$work/err.line"
  check "$name onto /dev/full: one line naming the output" \
    bash -c '[[ $(wc -l <"$1") -eq 1 ]] && grep -q "^vemra: cannot write standard output: ." "$1"' _ "$work/err.line"
}
onto_full "show" show experiment "$exp"
onto_full "show --json" show --json experiment "$exp"
onto_full "schema" schema environment
onto_full "check" check environment "$env"
onto_full "check --json" check --json environment "$env"
onto_full "translate" translate experiment "$exp"
check "translate onto /dev/full: no copy left behind" test ! -e "$dir/run ü.ctmp"

printf '{"CodePage": 1252}' >"$work/broken.json"
run build environment "$(win "$work/broken.json")" "$(win "$dir/never.dat")" 2>"$work/err"
check "build refuses: exit 1, a message, nothing written" \
  bash -c 'grep -qF "missing the record, MdtaHeader; nothing was written" "$1" && test ! -e "$2"' \
  _ "$work/err" "$dir/never.dat"

# Wildcards, typed at a command prompt: cmd hands them on as they are and
# vemra.exe expands them in its file arguments, ignoring case, in name order.
wild="$work/wildcards"
mkdir -p "$wild/sub"
cp "$examples/experiment.dat" "$wild/a.DAT"
cp "$examples/experiment.dat" "$wild/B run.dat"
cp "$examples/experiment.dat" "$wild/sub/c.dat"
echo 'not a data file' >"$wild/notes.txt"
prompt() { (cd "$wild" && "$wine_run" cmd /c "$(win "$vemra")" "$@") >"$work/out" 2>"$work/err"; }
prompt check experiment '*.dat' 'sub\*.DAT' '*.none'
status=$?
tr -d '\r' <"$work/out" >"$work/lines"
check "cmd /c vemra.exe check experiment *.dat sub\*.DAT *.none: exit 1 (*.none matches nothing)" \
  test $status -eq 1
check "cmd /c vemra.exe check experiment *.dat sub\*.DAT *.none: each file matched, then the pattern that matched none" \
  bash -c 'head -n 3 "$1" | cmp -s - <(printf "%s: 100 NoError\n" "a.DAT" "B run.dat" "sub\\c.dat")' _ "$work/lines"
check "cmd /c vemra.exe check experiment *.dat sub\*.DAT *.none: *.none stays, a name that fails" \
  bash -c 'sed -n 4p "$1" | grep -q "^\*\.none: 101 TranslateError: " && test "$(wc -l <"$1")" = 4' _ "$work/lines"
prompt check 'exp*' a.DAT
check "cmd /c vemra.exe check exp* a.DAT: the kind is not expanded (exit 2, names exp*)" \
  bash -c 'test "$1" -eq 2 && grep -qF "exp*" "$2"' _ $? "$work/err"
# An option's value is no file argument: the list's name stays as typed, and
# no other name it matches is checked as a data file.
printf 'a.DAT\r\n' >"$wild/list.txt"
prompt check experiment --files-from '*.txt'
check "cmd /c vemra.exe check experiment --files-from *.txt: the name of the list is not expanded" \
  bash -c 'test "$1" -eq 1 && grep -qF "cannot open the list of names *.txt" "$2" && ! grep -q txt "$3"' \
  _ $? "$work/err" "$work/out"
rm "$wild/list.txt"
# build's OUT the Windows way: a device (NUL) written directly, a directory
# refused, standard output; a link made from the Unix side is kept and the
# file it leads to replaced.
run build experiment "$(win "$work/experiment.json")" NUL 2>"$work/err"
check "build onto NUL: exit 0, written directly" test $? -eq 0 -a ! -s "$work/err"
run build experiment "$(win "$work/experiment.json")" "$(win "$dir")" 2>"$work/err"
check "build onto a folder: refused, speaking of the output" \
  grep -qxF "vemra: cannot write the output $(win "$dir"): it is a directory; nothing was written to $(win "$dir")" "$work/err"
run build experiment "$(win "$work/experiment.json")" - >"$work/built.stdout"
check "build onto -: the record on standard output" cmp -s "$work/built.stdout" "$dir/experiment built ✓.dat"
run build experiment - - <"$work/experiment.json" >"$work/built.piped"
check "build - -: from standard input to standard output" cmp -s "$work/built.piped" "$dir/experiment built ✓.dat"
# Members sorted as `jq -S` sorts them, 200 KB of them before the record's
# name: held in a temporary file in the user's temporary folder until their
# turn, then the same bytes. With a failure at the end, nothing on a pipe.
python3 - "$work/environment.json" "$work/sorted.json" "$work/sorted-broken.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["MdtaHeader"]["EnvironmentLabels"]["Units"] = {"Dimensions": [{"Count": 40000, "LowerBound": 0}], "Elements": ["units"] * 40000}
json.dump(d, open(sys.argv[2], "w"), sort_keys=True)
d["MdtaHeader"]["Zed"] = 1
json.dump(d, open(sys.argv[3], "w"), sort_keys=True)
PY
run build environment "$(win "$work/sorted.json")" "$(win "$dir/sorted.dat")" 2>"$work/err"
run show --json environment "$(win "$dir/sorted.dat")" >"$work/sorted.shown" 2>>"$work/err"
check "build of sorted members: exit 0, the same record" \
  python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1])) != json.load(open(sys.argv[2])))' "$work/sorted.json" "$work/sorted.shown"
run build environment "$(win "$work/sorted-broken.json")" - 2>/dev/null | cat >"$work/sorted.partial"
check "build of sorted members refused at the end: nothing on a pipe" test ! -s "$work/sorted.partial"
printf 'old\n' >"$dir/target.dat"
ln -s target.dat "$dir/link.dat"
run build experiment "$(win "$work/experiment.json")" "$(win "$dir/link.dat")"
check "build onto a link: the file it leads to replaced" cmp -s "$dir/target.dat" "$dir/experiment built ✓.dat"
check "build onto a link: the link kept" test -L "$dir/link.dat"

# The same commands beside the native tool. Each runs in a folder of its own
# holding the same files, so that what one writes cannot meet the other.
[[ -x $native ]] || { echo "FAIL: no native vemra at $native to compare with (build the default preset)"; exit 1; }
for side in exe native; do
  mkdir -p "$work/$side/Δοκιμή 😀"
  cp "$examples/experiment.dat" "$work/$side/Δοκιμή 😀/run ü.dat"
  cp "$examples/environment.dat" "$work/$side/Δοκιμή 😀/room €.dat"
  head -c 50 "$examples/environment.dat" >"$work/$side/Δοκιμή 😀/short 短.dat"
  cp "$work/undimensioned.json" "$work/$side/Δοκιμή 😀/undimensioned.json"
done
# same NAME ARG...: runs both tools in their folders, keeps each one's output,
# error output and exit status, and compares them. Standard input is the
# file $input, or nothing; with $slashes set, the exe's backslashes count as
# slashes in the output.
same() {
  local name=$1 side status
  shift
  for side in exe native; do
    status=0
    if [[ $side == exe ]]; then
      (cd "$work/exe/Δοκιμή 😀" && run "$@" <"${input:-/dev/null}") >"$work/exe.$name.out" \
        2>"$work/exe.$name.err" || status=$?
    else
      (cd "$work/native/Δοκιμή 😀" && "$native" "$@" <"${input:-/dev/null}") \
        >"$work/native.$name.out" 2>"$work/native.$name.err" || status=$?
    fi
    echo "$status" >"$work/$side.$name.status"
  done
  if [[ -n ${slashes:-} ]]; then sed -i 's|\\|/|g' "$work/exe.$name.out"; fi
  check "$name: the same output as the native tool" cmp "$work/exe.$name.out" "$work/native.$name.out"
  check "$name: the same error output as the native tool" \
    cmp "$work/exe.$name.err" "$work/native.$name.err"
  check "$name: the same exit status as the native tool ($(cat "$work/native.$name.status"))" \
    cmp -s "$work/exe.$name.status" "$work/native.$name.status"
}
# same_file NAME: the file both tools wrote under NAME holds the same bytes.
same_file() {
  check "$1: the same bytes as the native tool's" \
    cmp "$work/exe/Δοκιμή 😀/$1" "$work/native/Δοκιμή 😀/$1"
}
same "show experiment" show experiment "run ü.dat"
same "show environment" show environment "room €.dat"
same "show --json experiment" show --json experiment "run ü.dat"
same "show --json environment" show --json environment "room €.dat"
same "show --code-page utf-8" show --json --code-page utf-8 environment "room €.dat"
same "show of a cut record" show environment "short 短.dat"
same "show --json of a cut record" show --json environment "short 短.dat"
same "schema experiment" schema experiment
same "schema environment" schema environment
same "check" check environment "room €.dat" "short 短.dat"
same "check --json" check --json environment "room €.dat" "short 短.dat"
same "translate experiment" translate experiment "run ü.dat"
same_file "run ü.ctmp"
same "translate environment" translate environment "room €.dat"
same_file "room €.mtmp"
cp "$work/experiment.json" "$work/exe/Δοκιμή 😀/experiment.json"
cp "$work/experiment.json" "$work/native/Δοκιμή 😀/experiment.json"
same "build experiment" build experiment experiment.json "built ✓.dat"
same_file "built ✓.dat"
same "build environment" build environment undimensioned.json "undimensioned Ω.dat"
same_file "undimensioned Ω.dat"
same "translate, re-indexing fails" translate environment "undimensioned Ω.dat"
same_file "undimensioned Ω.mtmp"
same "build refuses" build environment "short 短.dat" "never.dat"

# Standard input from a pipe, and the usage lines.
input="$examples/environment.dat" same "show - from a pipe" show environment -
input="$examples/environment.dat" same "check - from a pipe" check --failed environment - "short 短.dat"
same "an unknown command" chek environment "room €.dat"
same "--version" --version

# check -r walks a folder the same way: regular files only, a link to a
# folder (a reparse point to Windows) not followed, in the byte order of the
# names' UTF-8 (U+FF21 before U+1F600, which UTF-16 would put the other way
# round; "B" before "a"). Only the separator differs.
for side in exe native; do
  tree="$work/$side/Δοκιμή 😀/walk"
  mkdir -p "$tree/sub ü"
  for name in "a.dat" "B.dat" "Ａ.dat" "😀.dat" "sub ü/z.dat"; do cp "$examples/environment.dat" "$tree/$name"; done
  head -c 50 "$examples/environment.dat" >"$tree/sub ü/short.dat"
  ln -s "sub ü" "$tree/link to sub"
done
slashes=1 same "check -r" check -r environment walk
check "check -r: in byte order, the link not followed" test "$(cut -d: -f1 "$work/native.check -r.out" | tr '\n' '|')" = \
  "walk/B.dat|walk/a.dat|walk/sub ü/short.dat|walk/sub ü/z.dat|walk/Ａ.dat|walk/😀.dat|"

end_checks VEMRA-EXE-OK
