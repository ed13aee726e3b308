#!/usr/bin/env bash
# The vemra command line as a user runs it: show, build, schema and check on
# real files, the JSON form checked by a JSON Schema validator (Debian's
# python3-jsonschema, draft 2020-12), memory on a large file, and the
# message after a re-indexing failure.
# usage: tool_cli_test.sh VEMRA EXAMPLES [measure-memory|skip-memory]
set -u
vemra=$1
examples=$2
memory=${3:-measure-memory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../harness/checks.sh"
python=/usr/bin/python3  # Debian's, with python3-jsonschema

# validate SCHEMA JSON...: every document against the schema, the schema itself first.
validate() {
  "$python" - "$@" <<'PY'
import json, sys
from jsonschema import Draft202012Validator
schema = json.load(open(sys.argv[1]))
Draft202012Validator.check_schema(schema)
validator = Draft202012Validator(schema)
for name in sys.argv[2:]:
    errors = list(validator.iter_errors(json.load(open(name))))
    for error in errors[:3]:
        print(f"{name}: {error.json_path}: {error.message[:200]}")
    if errors:
        sys.exit(1)
PY
}
same_json() { "$python" -c 'import json,sys; sys.exit(json.load(open(sys.argv[1])) != json.load(open(sys.argv[2])))' "$1" "$2"; }

cp "$examples/experiment.dat" "$examples/environment.dat" "$work/"
for kind in experiment environment; do
  "$vemra" schema "$kind" >"$work/$kind.schema.json"
  check "$kind: schema exits 0" test $? -eq 0

  "$vemra" show "$kind" "$work/$kind.dat" >"$work/$kind.tree" 2>"$work/err"
  check "$kind: show exits 0, nothing on stderr" test $? -eq 0 -a ! -s "$work/err"
  size=$(sed -n 's/^record size: \([0-9]*\) bytes$/\1/p' "$work/$kind.tree")
  file_size=$(stat -c %s "$work/$kind.dat")
  check "$kind: the tree ends with the record's and the file's size" \
    grep -qx "file size: $file_size bytes ($((file_size - size)) after the record)" "$work/$kind.tree"
  head -c "$size" "$work/$kind.dat" >"$work/$kind.exact"
  "$vemra" show "$kind" "$work/$kind.exact" >"$work/out"
  check "$kind: a file that ends at its record says so" \
    test "$(tail -n 1 "$work/out")" = "file size: $size bytes (0 after the record)"
  # Standard input already read 4 bytes into: its size counts from there.
  { printf 'JUNK' && cat "$work/$kind.dat"; } >"$work/$kind.prefixed"
  { dd bs=4 count=1 of=/dev/null status=none && "$vemra" show "$kind" -; } <"$work/$kind.prefixed" >"$work/out"
  check "$kind: show - read part-way: the size from where it starts" \
    test "$(tail -n 1 "$work/out")" = "file size: $file_size bytes ($((file_size - size)) after the record)"

  "$vemra" show --json "$kind" "$work/$kind.dat" >"$work/$kind.json"
  check "$kind: show --json validates against vemra schema" validate "$work/$kind.schema.json" "$work/$kind.json"
  "$vemra" build "$kind" "$work/$kind.json" "$work/$kind.built"
  check "$kind: build exits 0" test $? -eq 0
  check "$kind: show --json then build gives back the record's bytes" \
    cmp -s "$work/$kind.built" <(head -c "$size" "$work/$kind.dat")
done
check "experiment tree: fields with offsets and dimensions" grep -qE \
  '^ +209 +Label +1 dimension \(count 2, lower bound 1\): 2 elements$' "$work/experiment.tree"
check "environment tree: the first field" grep -qE '^ +0  Name +"Room 4 environment"$' \
  "$work/environment.tree"

# A record written by hand in the JSON form, with every odd value it has.
cat >"$work/odd.json" <<'JSON'
{
  "CodePage": 1252,
  "MdtaHeader": {
    "Name": {"Escaped": "caf\u00e9 \\x81\\x8D\\x8F\\x90\\x9D C:\\\\data"},
    "DateTime": {"Bits": "0x7FF0000000000001"},
    "Comments": "\u20ac 5 \u2013 \u201cquoted\u201d",
    "EnvironmentLabels": {
      "Label": {
        "Dimensions": [{"Count": 2, "LowerBound": 1}, {"Count": 1, "LowerBound": -7}],
        "Elements": [
          {"Label": "x", "Column": -32768, "Format": "", "ColWidth": 32767},
          {"Label": {"Escaped": "\\x90\u0000\u00ff"}, "Column": 0, "Format": "0.0", "ColWidth": 0}
        ]
      },
      "Units": {
        "Dimensions": [{"Count": 0, "LowerBound": 2147483647}, {"Count": 4294967295, "LowerBound": -2147483648}],
        "Elements": []
      },
      "UpperBound": -1
    }
  }
}
JSON
"$vemra" build environment "$work/odd.json" "$work/odd.dat"
check "odd values: build exits 0" test $? -eq 0
"$vemra" show --json environment "$work/odd.dat" >"$work/odd.shown.json"
check "odd values: show --json gives back the same JSON" same_json "$work/odd.json" "$work/odd.shown.json"
for page in 1252 65001 1251 28591; do
  "$vemra" show --json --code-page "$page" environment "$work/odd.dat" >"$work/odd.$page.json"
  "$vemra" build environment "$work/odd.$page.json" "$work/odd.$page.dat"
  check "odd values, code page $page: builds back the same bytes" cmp -s "$work/odd.dat" "$work/odd.$page.dat"
  check "odd values, code page $page: validates" validate "$work/environment.schema.json" "$work/odd.$page.json"
done
"$vemra" show environment "$work/odd.dat" >"$work/odd.tree"
check "odd values: the tree shows the escaped bytes and the NaN's bits" \
  grep -qF '"café \x81\x8D\x8F\x90\x9D C:\\data"' "$work/odd.tree"
check "odd values: the tree shows a NaN date with its bits" \
  grep -qF 'NaN (bits 0x7FF0000000000001)' "$work/odd.tree"

# The validator does validate: a field missing, a field too many.
"$python" -c 'import json,sys; d=json.load(open(sys.argv[1])); del d["MdtaHeader"]["Comments"]; d["MdtaHeader"]["Extra"]=1; json.dump(d,open(sys.argv[2],"w"))' \
  "$work/environment.json" "$work/broken.json"
refused() { ! validate "$@" >/dev/null; }
check "the schema refuses a JSON with a missing and an unknown field" \
  refused "$work/environment.schema.json" "$work/broken.json"
# A date by its ISO 8601 text alone: the schema and build take it, as the
# value it names; a text in another form the schema refuses.
for date in '"2024-02-29T18:00"' '{"Date": "2024-02-29T18:00"}' '"2024-02-29 18:00"'; do
  "$python" -c 'import json,sys; d=json.load(open(sys.argv[1])); d["MdtaHeader"]["DateTime"]=json.loads(sys.argv[3]); json.dump(d,open(sys.argv[2],"w"))' \
    "$work/environment.json" "$work/dated.json" "$date"
  if [[ $date == *" 18"* ]]; then
    check "the schema refuses a date as $date" refused "$work/environment.schema.json" "$work/dated.json"
    continue
  fi
  check "the schema takes a date as $date" validate "$work/environment.schema.json" "$work/dated.json"
  "$vemra" build environment "$work/dated.json" "$work/dated.dat"
  check "build takes a date as $date: its value" \
    grep -qF '"DateTime": {"Date": "2024-02-29T18:00:00", "Value": 45351.75}' <("$vemra" show --json environment "$work/dated.dat")
done

# build refuses, says where, and writes nothing; an existing output stays.
printf 'old\n' >"$work/kept.dat"
"$vemra" build environment "$work/broken.json" "$work/kept.dat" 2>"$work/err"
check "build of a broken JSON: exit 1" test $? -eq 1
check "build of a broken JSON: names the path" \
  grep -qF "vemra: $work/broken.json is not the JSON of an environment record: \$.MdtaHeader.Extra: no such field in MdtaHeader" "$work/err"
check "build of a broken JSON: the output stays as it was" test "$(cat "$work/kept.dat")" = old
check "build of a broken JSON: no file left behind" test "$(ls "$work" | grep -c vemra-)" -eq 0
# The record is encoded as the JSON is read; a stream gets it only whole,
# even when 200 KB of it are known before the JSON turns out wrong.
"$python" -c 'import json,sys; d=json.load(open(sys.argv[1])); d["MdtaHeader"]["EnvironmentLabels"]["Units"]={"Dimensions":[{"Count":40000,"LowerBound":0}],"Elements":["units"]*40000}; d["MdtaHeader"]["Extra"]=1; json.dump(d,open(sys.argv[2],"w"))' \
  "$work/environment.json" "$work/late-broken.json"
for out in - /dev/stdout; do
  "$vemra" build environment "$work/late-broken.json" "$out" 2>/dev/null | cat >"$work/partial"
  check "build of a JSON broken at its end onto $out, a pipe: nothing written" test ! -s "$work/partial"
done
# build's OUT is taken as a redirection takes it, yet never written through a
# file's name, and no link it is handed is replaced: one row per form. Each
# row runs `build environment JSON OUT` (JSON, OUT as given) after its setup
# and checks the bytes and what became of the names.
record="$work/environment.built"  # the record's bytes, built above
mkdir "$work/outs"
printf 'not ours\n' >"$work/outs/target.dat"
ln "$work/outs/target.dat" "$work/outs/other-name.dat"
ln -s target.dat "$work/outs/linked.dat"
ln -s made.dat "$work/outs/dangling.dat"
ln -s /proc/self/fd/1 "$work/outs/stdout"
mkdir "$work/outs/folder"
env_json=$work/environment.json
"$vemra" build environment - "$work/outs/from-stdin.dat" <"$env_json"
check "build - OUT: the JSON from standard input" cmp -s "$record" "$work/outs/from-stdin.dat"
"$vemra" build environment "$env_json" - >"$work/outs/to-stdout"
check "build JSON -: the record on standard output" cmp -s "$record" "$work/outs/to-stdout"
"$vemra" build environment - - <"$env_json" | cat >"$work/outs/through-pipes"
check "build - - through pipes" cmp -s "$record" "$work/outs/through-pipes"
"$vemra" build environment "$env_json" "$work/outs/linked.dat"
check "build onto a link to a file: the file replaced" cmp -s "$record" "$work/outs/target.dat"
check "build onto a link to a file: the link kept" test "$(readlink "$work/outs/linked.dat")" = target.dat
check "build onto a link to a file: replaced, not written through" \
  test "$(cat "$work/outs/other-name.dat")" = "not ours"
"$vemra" build environment "$env_json" "$work/outs/dangling.dat"
check "build onto a link that leads nowhere: the file made where it leads" \
  cmp -s "$record" "$work/outs/made.dat"
check "build onto a link that leads nowhere: the link kept" test -L "$work/outs/dangling.dat"
"$vemra" build environment "$env_json" "$work/outs/stdout" | cat >"$work/outs/piped"
check "build onto a link to /proc/self/fd/1: the bytes reach the pipe" cmp -s "$record" "$work/outs/piped"
check "build onto a link to /proc/self/fd/1: the link kept" \
  test "$(readlink "$work/outs/stdout")" = /proc/self/fd/1
"$vemra" build environment "$env_json" /dev/null
check "build onto a character device: exit 0, written directly" test $? -eq 0 -a -c /dev/null
# A descriptor named by /proc (/dev/stdout, /dev/fd/N) is written where it
# stands, as `>&N` would: what the shell wrote around it stays.
printf 'old\n' >"$work/outs/log"
"$vemra" build environment "$env_json" /dev/stdout >>"$work/outs/log"
check "build onto /dev/stdout appended to a file: what it held stays, the record follows" \
  cmp -s "$work/outs/log" <(printf 'old\n'; cat "$record")
{
  echo header
  "$vemra" build environment "$env_json" /dev/fd/1
  "$vemra" build environment "$env_json" /proc/self/fd/1
  echo trailer
} >"$work/outs/framed"
check "build onto /dev/fd/1 and /proc/self/fd/1 between two lines: all four in order" \
  cmp -s "$work/outs/framed" <(echo header; cat "$record" "$record"; echo trailer)
(
  exec 5>"$work/outs/gone.dat" 6<"$work/outs/gone.dat"
  rm "$work/outs/gone.dat"
  "$vemra" build environment "$env_json" /dev/stdout >&5
  cat <&6 >"$work/outs/gone.read"
)
check "build onto /dev/stdout, a deleted file: the record reaches it" cmp -s "$record" "$work/outs/gone.read"
check "build onto /dev/stdout, a deleted file: no file made by its description" \
  test ! -e "$work/outs/gone.dat (deleted)" -a ! -e "$work/outs/gone.dat"
printf 'theirs\n' >"$work/outs/theirs"
sleep 60 >>"$work/outs/theirs" &
"$vemra" build environment "$env_json" "/proc/$!/fd/1" 2>"$work/err"
check "build onto another process's descriptor: refused" test $? -eq 1 -a "$(cat "$work/outs/theirs")" = theirs
check "build onto another process's descriptor: says why" grep -qF "is a link of /proc to an open file, not a file name" "$work/err"
kill $!
"$vemra" build environment "$env_json" /dev/fd/9 2>"$work/err"
check "build onto /dev/fd/9, not open: refused, nothing made" \
  grep -qxF "vemra: cannot write the output /dev/fd/9: it names no open file; nothing was written to /dev/fd/9" "$work/err"
# A file replaced keeps its owner, group and mode where the user may give
# them; where not, it admits no more users than before. Each row: who runs
# build (me, or nobody through setpriv), the file's owner:group and mode,
# then the owner:group and mode expected after build through a link to it.
# The rows for other users need root.
mkdir "$work/kept"
chmod 0711 "$work"
chmod 0777 "$work/kept"
me="$(id -un):$(id -gn)"
rows=("me|$me|600|$me 600" "me|$me|751|$me 751")
if [[ $(id -u) -eq 0 ]]; then
  rows+=("me|nobody:nogroup|600|nobody:nogroup 600" "me|nobody:users|640|nobody:users 640"
    "nobody|root:root|640|nobody:nogroup 600")
fi
for row in "${rows[@]}"; do
  IFS='|' read -r runner owner mode expected <<<"$row"
  rm -f "$work/kept/file" "$work/kept/link"
  printf 'old\n' >"$work/kept/file"
  chown "$owner" "$work/kept/file" 2>/dev/null
  chmod "$mode" "$work/kept/file"
  ln -s file "$work/kept/link"
  run=()
  [[ $runner == nobody ]] && run=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  "${run[@]}" "$vemra" build environment - "$work/kept/link" <"$env_json"
  check "build by $runner over a link to a $owner $mode file: it is $expected, the record in it" \
    test "$(stat -c '%U:%G %a' "$work/kept/file")" = "$expected" -a "$(cmp "$record" "$work/kept/file" && echo same)" = same
done
listing=$(ls -lA "$work/outs" "$work/outs/folder")
"$vemra" build environment "$env_json" "$work/outs/folder" 2>"$work/err"
check "build onto a directory: exit 1" test $? -eq 1
check "build onto a directory: refused, speaking of the output" grep -qxF \
  "vemra: cannot write the output $work/outs/folder: it is a directory; nothing was written to $work/outs/folder" "$work/err"
check "build onto a directory: nothing written" test "$(ls -lA "$work/outs" "$work/outs/folder")" = "$listing"
# JSON -0 is negative zero, for a float and for a date's Value.
minus_zero() {  # JSON, then a Python statement that puts M where -0 goes
  "$python" -c 'import json,sys; d=json.load(open(sys.argv[1])); M="MINUS_ZERO"; exec(sys.argv[2]); print(json.dumps(d).replace("\"MINUS_ZERO\"", "-0"))' "$@"
}
for row in 'experiment|d["ExpConfig"]["MiscConfig"]["K2"] = M|"K2": -0.0' \
  'environment|d["MdtaHeader"]["DateTime"] = {"Value": M}|"Value": -0.0'; do
  IFS='|' read -r zero_kind statement shown <<<"$row"
  minus_zero "$work/$zero_kind.json" "$statement" | "$vemra" build "$zero_kind" - "$work/outs/minus-zero.dat"
  "$vemra" show --json "$zero_kind" "$work/outs/minus-zero.dat" >"$work/outs/minus-zero.json"
  check "$zero_kind: JSON -0 builds negative zero" grep -qF "$shown" "$work/outs/minus-zero.json"
done

# check: one line per file, writes nothing, exit 0 only when all translate.
mkdir "$work/archive"
cp "$work/experiment.dat" "$work/archive/good.dat"
cp "$work/experiment.dat" "$work/archive/also good.dat"
head -c 100 "$work/experiment.dat" >"$work/archive/short.dat"
listing=$(ls -lA --time-style=full-iso "$work/archive")
"$vemra" check experiment "$work/archive/good.dat" "$work/archive/also good.dat" >"$work/out" 2>"$work/err"
check "check of good files: exit 0" test $? -eq 0
check "check of good files: one line each" test "$(grep -c ': 100 NoError$' "$work/out")" -eq 2
"$vemra" check experiment "$work/archive/good.dat" "$work/archive/short.dat" >"$work/out" 2>"$work/err"
check "check with a bad file: exit 1" test $? -eq 1
check "check with a bad file: its line has code, name and Translate's text" \
  grep -qxF "$work/archive/short.dat: 101 TranslateError: cannot decode $work/archive/short.dat as ExpConfig: unexpected end of file at byte 97 reading MiscConfig.VolUnits: the text is 2 bytes long and the file ends at byte 100" "$work/out"
check "check: no progress line when stderr is no terminal, only the summary" \
  test "$(cat "$work/err")" = "vemra check: 2 files, 1 would translate, 1 would not (1 TranslateError)"
"$vemra" check --json experiment "$work/archive/"*.dat >"$work/out"
check "check --json: one JSON object a line" "$python" -c '
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
assert [l["Error"] for l in lines] == [100, 100, 101], lines
assert set(lines[0]) == {"File", "Kind", "Error", "Outcome", "ErrorDescription"}' "$work/out"
check "check wrote nothing" diff <(echo "$listing") <(ls -lA --time-style=full-iso "$work/archive")

# Standard input, walks, lists of names, the hint and the summary: one row
# per case, each the exact output, error output and exit status of a shell
# line run in a scratch folder.
cases=$work/cases
mkdir -p "$cases/tree/sub" "$cases/tree/b"
cp "$work/experiment.dat" "$cases/good.dat"
cp "$work/environment.dat" "$cases/env.dat"
head -c 100 "$work/experiment.dat" >"$cases/short.dat"
cp "$work/experiment.dat" "$cases/tree/a.dat"
cp "$work/experiment.dat" "$cases/tree/sub/z.dat"
cp "$work/environment.dat" "$cases/tree/b/env.dat"
head -c 100 "$work/experiment.dat" >"$cases/tree/B.dat"
ln -s ../good.dat "$cases/tree/link.dat"
ln -s .. "$cases/tree/sub/up"
mkfifo "$cases/tree/fifo.dat" "$cases/fifo.dat"
# A name that tries to forge the line of another file: a bad record under it.
forged=$'good.dat: 100 NoError\nbad.dat'
head -c 100 "$work/experiment.dat" >"$cases/$forged"
cut_text='unexpected end of file at byte 97 reading MiscConfig.VolUnits: the text is 2 bytes long and the file ends at byte 100'
env_text='unexpected end of file at byte 433 reading MiscConfig.VolUnits: the text is 21838 bytes long and the file ends at byte 647'
sed '1s|.*|experiment file -, read as ExpConfig; texts in code page 1252 (windows-1252)|' \
  "$work/experiment.tree" >"$work/experiment.stdin.tree"
# row NAME STATUS STDOUT STDERR SHELL-LINE: STDOUT and STDERR are the whole
# expected texts (printf %s of them, a final line feed added when not empty).
row() {
  local name=$1 status=$2 out=$3 err=$4 line=$5 got
  (cd "$cases" && timeout 20 bash -c "$line" >"$work/row.out" 2>"$work/row.err" </dev/null)
  got=$?
  check "$name: exit $status" test "$got" -eq "$status"
  check "$name: its output" cmp -s "$work/row.out" <(if [[ -n $out ]]; then printf '%s\n' "$out"; fi)
  check "$name: its error output" cmp -s "$work/row.err" <(if [[ -n $err ]]; then printf '%s\n' "$err"; fi)
}
v=$(printf %q "$vemra")
summary() { echo "vemra check: $*"; }
row "show - from a pipe" 0 "$(cat "$work/experiment.stdin.tree")" "" \
  "cat good.dat | $v show experiment -"
row "show /dev/stdin from a pipe" 0 "$(sed '1s|file -,|file /dev/stdin,|' "$work/experiment.stdin.tree")" "" \
  "cat good.dat | $v show experiment /dev/stdin"
row "show - redirected from a file" 0 "$(cat "$work/experiment.stdin.tree")" "" \
  "$v show experiment - <good.dat"
row "show --json - from a pipe" 0 "$(cat "$work/environment.json")" "" \
  "cat env.dat | $v show --json environment -"
row "show: another FIFO is refused, never opened" 1 "" \
  "vemra: cannot open fifo.dat for reading: it is a FIFO, not a regular file" \
  "cat good.dat | $v show experiment fifo.dat"
row "check - from a pipe, beside a file" 1 "-: 100 NoError
short.dat: 101 TranslateError: cannot decode short.dat as ExpConfig: $cut_text" \
  "$(summary "2 files, 1 would translate, 1 would not (1 TranslateError)")" \
  "cat good.dat | $v check experiment - short.dat"
# Standard input by any of its names is read once: never twice, never split
# between workers.
once="vemra check: standard input (-) can be read only once
Try 'vemra check --help'."
for names in "- /dev/stdin" "-j 2 experiment /dev/stdin /dev/fd/0" "/proc/self/fd/0 -"; do
  [[ $names == -j* ]] || names="experiment $names"
  row "check $names from one pipe: refused" 2 "" "$once" "cat good.dat | $v check $names"
done

# Standard input is read once: no hint from a file that happens to be named -.
row "check - from a pipe: no hint taken from a file named -" 1 \
  "-: 101 TranslateError: cannot decode - as ExpConfig: unexpected end of file at byte 99 reading MiscConfig.VolUnits: the file ends at byte 100" \
  "$(summary "1 file, 0 would translate, 1 would not (1 TranslateError)")" \
  "cp env.dat ./-; cat short.dat | $v check experiment -; s=\$?; rm ./-; exit \$s"
row "show - from a pipe: no hint taken from a file named -" 1 "" \
  "vemra: cannot decode - as ExpConfig: unexpected end of file at byte 99 reading MiscConfig.VolUnits: the file ends at byte 100" \
  "cp env.dat ./-; cat short.dat | $v show experiment - >/dev/null; s=\$?; rm ./-; exit \$s"
row "check -r of an empty folder: 0 files" 0 "" "$(summary "0 files, 0 would translate, 0 would not")" \
  "mkdir empty; $v check -r experiment empty; s=\$?; rmdir empty; exit \$s"
row "the other-kind hint, check" 1 \
  "env.dat: 101 TranslateError: cannot decode env.dat as ExpConfig: $env_text (it reads as an environment file)" \
  "$(summary "1 file, 0 would translate, 1 would not (1 TranslateError)")" \
  "$v check experiment env.dat"
# (The tree up to the failing item is the show tests' business, not this row's.)
row "the other-kind hint, show" 1 "" \
  "vemra: cannot decode env.dat as ExpConfig: $env_text (it reads as an environment file)" \
  "$v show experiment env.dat >/dev/null"
row "no hint for a file that reads as neither kind" 1 \
  "short.dat: 101 TranslateError: cannot decode short.dat as ExpConfig: $cut_text" \
  "$(summary "1 file, 0 would translate, 1 would not (1 TranslateError)")" \
  "$v check experiment short.dat"
walked="tree/B.dat: 101 TranslateError: cannot decode tree/B.dat as ExpConfig: $cut_text
tree/a.dat: 100 NoError
tree/b/env.dat: 101 TranslateError: cannot decode tree/b/env.dat as ExpConfig: $env_text (it reads as an environment file)
tree/sub/z.dat: 100 NoError"
walk_summary=$(summary "4 files, 2 would translate, 2 would not (2 TranslateError); 3 skipped, not regular files")
row "check -r: regular files in byte order; links and the FIFO left out" 1 "$walked" "$walk_summary" \
  "$v check -r experiment tree"
row "check --recursive -j 3: the same" 1 "$walked" "$walk_summary" "$v check --recursive -j 3 experiment tree/"
row "check without -r: a directory is a file that cannot be opened" 1 \
  "tree: 101 TranslateError: cannot open tree for reading: it is a directory, not a regular file" \
  "$(summary "1 file, 0 would translate, 1 would not (1 TranslateError)")" "$v check experiment tree"
row "check --failed: only the files that would not translate; the summary counts all" 1 \
  "$(grep -v NoError <<<"$walked")" "$walk_summary" "$v check --failed -r experiment tree"
row "check --failed --json" 1 \
  '{"File": "short.dat", "Kind": "experiment", "Error": 101, "Outcome": "TranslateError", "ErrorDescription": "cannot decode short.dat as ExpConfig: '"$cut_text"'"}' \
  "$(summary "2 files, 1 would translate, 1 would not (1 TranslateError)")" \
  "$v check --failed --json experiment good.dat short.dat"
# A file that reads but cannot be re-indexed fails as much as one that cannot be read.
"$python" -c 'import json,sys; d=json.load(open(sys.argv[1])); d["MdtaHeader"]["EnvironmentLabels"]["Units"]={"Dimensions":[],"Elements":[]}; json.dump(d,open(sys.argv[2],"w"))' \
  "$work/environment.json" "$work/unindexable.json"
"$vemra" build environment "$work/unindexable.json" "$cases/unindexable.dat"
row "check --failed: a file that would fail re-indexing is listed too" 1 \
  "unindexable.dat: 203 ZeroIndexesError: Subscript out of range: EnvironmentLabels.Units is not dimensioned" \
  "$(summary "2 files, 1 would translate, 1 would not (1 ZeroIndexesError)")" \
  "$v check --failed environment env.dat unindexable.dat"
rm "$cases/unindexable.dat"
row "check --failed, all good: no line, the summary" 0 "" \
  "$(summary "1 file, 1 would translate, 0 would not")" "$v check --failed experiment good.dat"
row "check --files-from - -0: NUL-separated names, a line break in one" 1 \
  "good.dat: 100 NoError
\"good.dat: 100 NoError\\nbad.dat\": 101 TranslateError: \"cannot decode good.dat: 100 NoError\\nbad.dat as ExpConfig: $cut_text\"
./-: 101 TranslateError: cannot open ./- for reading: No such file or directory" \
  "$(summary "3 files, 1 would translate, 2 would not (2 TranslateError)")" \
  "printf 'good.dat\\0%s\\0-\\0' $(printf %q "$forged") | $v check --files-from - -0 experiment"
row "check --files-from FILE, one a line, after the names given" 0 "short.dat: 101 TranslateError: cannot decode short.dat as ExpConfig: $cut_text
good.dat: 100 NoError
tree/a.dat: 100 NoError" "$(summary "3 files, 2 would translate, 1 would not (1 TranslateError)")" \
  "printf 'good.dat\\r\\n\\ntree/a.dat\\n' >list.txt; $v check --files-from list.txt experiment short.dat; s=\$?; rm list.txt; exit \$((s == 1 ? 0 : 9))"
row "check: a forged name cannot forge a line" 1 \
  "\"good.dat: 100 NoError\\nbad.dat\": 101 TranslateError: \"cannot decode good.dat: 100 NoError\\nbad.dat as ExpConfig: $cut_text\"
good.dat: 100 NoError" "$(summary "2 files, 1 would translate, 1 would not (1 TranslateError)")" \
  "$v check experiment \"\$(printf 'good.dat: 100 NoError\\nbad.dat')\" good.dat"
# A directory below that cannot be read fails the walk, though every file found would translate.
locked=$(mktemp -d)
chmod 755 "$locked"
cp "$work/experiment.dat" "$locked/good.dat"
mkdir "$locked/shut"
chmod 000 "$locked/shut"
as_user=()
if [[ $(id -u) == 0 ]]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
"${as_user[@]}" "$vemra" check -r experiment "$locked" >"$work/out" 2>"$work/err"
check "check -r, a directory that cannot be read: exit 1" test $? -eq 1
check "check -r, a directory that cannot be read: named with the reason" \
  grep -qxF "vemra: cannot read the directory $locked/shut: Permission denied" "$work/err"
rm -rf "$locked"
"$vemra" check experiment "$cases/$forged" >"$work/out" 2>/dev/null
check "a forged name: no line of its own" bash -c '! grep -q "^bad.dat" "$1" && test "$(wc -l <"$1")" -eq 1' _ "$work/out"

many=()
for i in $(seq 1 30); do many+=("$work/archive/good.dat"); done
script -qec "$(printf '%q ' "$vemra" check experiment "${many[@]}") >$work/out" "$work/typescript" >/dev/null
check "check of many files on a terminal: a progress line on stderr" \
  grep -qF "vemra check: 30 files, 0 would not translate" "$work/typescript"
check "check of many files on a terminal: the results as usual" test "$(wc -l <"$work/out")" -eq 30

# Memory stays bounded on a large file: 20 million text elements, 40 MB. A
# sanitizer's own bookkeeping would be measured too: only plain builds count.
if [[ $memory == skip-memory ]]; then
  echo "skipped: peak memory on a large file, measured in builds without sanitizers"
else
"$python" - "$work/large.dat" <<'PY'
import struct, sys
count = 20_000_000
with open(sys.argv[1], "wb") as out:
    out.write(b"\0" * 12 + b"\0\0")                  # Name, DateTime, Comments, Label
    out.write(struct.pack("<HIi", 1, count, 1))      # Units: one dimension from 1
    out.write(b"\0\0" * count + b"\0\0")             # empty texts, UpperBound
PY
for run in "check environment" "check auto" "show --json environment" "show --json --lines environment" \
  "show --csv environment" "show environment"; do
  # shellcheck disable=SC2086
  /usr/bin/time -f %M -o "$work/rss" "$vemra" $run "$work/large.dat" >/dev/null 2>"$work/err"
  rss=$(tail -n 1 "$work/rss")
  check "$run of a 40 MB file: peak memory $rss KiB, under 16 MiB" test "$rss" -lt 16384
done
# A JSON of 4 million texts whose dimensions allow one: refused at the second,
# before the rest takes memory.
"$python" - "$work/environment.json" "$work/large.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["MdtaHeader"]["EnvironmentLabels"]["Units"] = {"Dimensions": [{"Count": 1, "LowerBound": 1}], "Elements": ["E"]}
head, tail = json.dumps(d, indent=1).split('"E"')
with open(sys.argv[2], "w") as out:
    out.write(head + '"",\n' * (1 << 22) + '""' + tail)
PY
/usr/bin/time -f %M -o "$work/rss" "$vemra" build environment "$work/large.json" "$work/large.built" 2>"$work/err"
rss=$(tail -n 1 "$work/rss")
check "build of a 16 MiB JSON past its dimensions: refused at the first element too many" \
  grep -qF 'Units.Elements[1]: the dimensions call for 1 elements but Elements holds more' "$work/err"
check "build of a 16 MiB JSON past its dimensions: peak memory $rss KiB, under 16 MiB" test "$rss" -lt 16384
# build encodes as it reads: a 64 MiB JSON of 2^24 empty texts, as show
# --json orders its members and sorted as `jq -S` sorts them (the record's
# arrays then come before its name and wait in a scratch file in TMPDIR),
# builds within the bound that the other commands keep.
"$python" - "$work/environment.json" "$work/texts" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
n = 1 << 24
d["MdtaHeader"]["EnvironmentLabels"]["Units"] = {"Dimensions": [{"Count": n, "LowerBound": 1}], "Elements": ["E"]}
for form, text in (("shown", json.dumps(d, indent=1)), ("sorted", json.dumps(d, indent=1, sort_keys=True))):
    head, tail = text.split('"E"')
    with open(f"{sys.argv[2]}.{form}.json", "w") as out:
        out.write(head + '"",\n' * (n - 1) + '""' + tail)
PY
for form in shown sorted; do
  /usr/bin/time -f %M -o "$work/rss" "$vemra" build environment "$work/texts.$form.json" "$work/texts.$form.dat" 2>"$work/err"
  rss=$(tail -n 1 "$work/rss")
  check "build of a 64 MiB JSON of 2^24 texts, $form: peak memory $rss KiB, under 16 MiB" test "$rss" -lt 16384
done
"$vemra" show environment "$work/texts.shown.dat" >"$work/out"
check "build of a 64 MiB JSON of 2^24 texts: the record holds them all" grep -qE \
  '^ +[0-9]+ +Units +1 dimension \(count 16777216, lower bound 1\): 16777216 elements$' "$work/out"
check "build of a 64 MiB JSON of 2^24 texts: and nothing more" grep -qE \
  '^file size: [0-9]+ bytes \(0 after the record\)$' "$work/out"
check "build of a 64 MiB JSON of 2^24 texts: sorted members build the same bytes" \
  cmp -s "$work/texts.shown.dat" "$work/texts.sorted.dat"
TMPDIR=$work/no-such-folder "$vemra" build environment "$work/texts.sorted.json" "$work/texts.nowhere.dat" 2>"$work/err"
check "build, members out of order: held in TMPDIR, and a TMPDIR that cannot hold them is named" \
  grep -qF "cannot create a temporary file in $work/no-such-folder: No such file or directory" "$work/err"
rm -f "$work"/texts.*
fi

# A re-indexing failure says where the copy was left.
cp "$work/environment.dat" "$work/undimensioned.dat"
"$python" -c 'import json,sys; d=json.load(open(sys.argv[1])); d["MdtaHeader"]["EnvironmentLabels"]["Units"]={"Dimensions":[],"Elements":[]}; json.dump(d,open(sys.argv[2],"w"))' \
  "$work/environment.json" "$work/undimensioned.json"
"$vemra" build environment "$work/undimensioned.json" "$work/undimensioned.dat"
"$vemra" translate environment "$work/undimensioned.dat" >"$work/out" 2>"$work/err"
check "translate, re-indexing fails: exit 1" test $? -eq 1
check "translate, re-indexing fails: the outcome line" \
  grep -qx "vemra: 203 ZeroIndexesError: Subscript out of range: EnvironmentLabels.Units is not dimensioned" "$work/err"
check "translate, re-indexing fails: says where the copy was left" \
  grep -qx "vemra: the copy made before re-indexing failed was left beside the source, unchanged: $work/undimensioned.mtmp" "$work/err"
check "translate, re-indexing fails: the copy is there, equal to the source" \
  cmp -s "$work/undimensioned.dat" "$work/undimensioned.mtmp"

# Output that cannot be written: exit 1 and one line naming the output and
# the reason, for every command that prints results. wide.dat's JSON is more
# than show --json holds in memory, and far more than a pipe holds.
"$python" - "$work/wide.dat" <<'PY'
import struct, sys
count = 1_500_000
with open(sys.argv[1], "wb") as out:
    out.write(b"\0" * 12 + b"\0\0" + struct.pack("<HIi", 1, count, 1) + b"\0\0" * count + b"\0\0")
PY
full="vemra: cannot write standard output: No space left on device"
while IFS='|' read -r what args message; do
  # shellcheck disable=SC2086
  "$vemra" $args >/dev/full 2>"$work/err"
  status=$?
  check "$what onto /dev/full: exit 1" test $status -eq 1
  # Besides check's summary line, which goes to standard error whatever became of the results.
  check "$what onto /dev/full: one line naming the output" \
    test "$(grep -v '^vemra check: [0-9]* files\?, ' "$work/err")" = "$full$message"
done <<EOF_CASES
show|show experiment $work/experiment.dat|
show --json|show --json experiment $work/experiment.dat|
show --json, held in a file|show --json environment $work/wide.dat|
schema|schema environment|
check|check experiment $work/experiment.dat|
check --json|check --json experiment $work/experiment.dat|
check, failing files|check experiment $work/archive/short.dat|
translate|translate experiment $work/experiment.dat|; the copy was deleted
--help|--help|
--version|--version|
check --help|check --help|
EOF_CASES
check "translate onto /dev/full: no copy left behind" test ! -e "$work/experiment.ctmp"
# build - writes only once the whole record is made, so its line says nothing went out.
"$vemra" build experiment "$work/experiment.json" - >/dev/full 2>"$work/err"
check "build - onto /dev/full: exit 1" test $? -eq 1
check "build - onto /dev/full: one line naming the output" test "$(cat "$work/err")" = \
  "vemra: cannot write the record to standard output; nothing was written to standard output"
(ulimit -f 8 && "$vemra" show --json experiment "$work/experiment.dat" >"$work/cut.json" 2>"$work/err")
status=$?
check "show --json past a file-size limit: exit 1 and the reason" \
  test $status -eq 1 -a "$(cat "$work/err")" = "vemra: cannot write standard output: File too large"
# The held output's own file past the limit, while standard output (/dev/null) takes anything.
(ulimit -f 64 && "$vemra" show --json environment "$work/wide.dat" >/dev/null 2>"$work/err")
check "show --json, its held output past a file-size limit: exit 1 and the reason" \
  test $? -eq 1 -a "$(cat "$work/err")" = "vemra: cannot write a temporary file in ${TMPDIR:-/tmp}: File too large"
"$vemra" show experiment "$work/experiment.dat" >&- 2>"$work/err"
check "show with standard output closed: exit 1 and the reason" \
  test $? -eq 1 -a "$(cat "$work/err")" = "vemra: cannot write standard output: Bad file descriptor"
for run in "show" "show --json"; do
  # shellcheck disable=SC2086
  "$vemra" $run environment "$work/wide.dat" 2>"$work/err" | head -c 10 >/dev/null
  status=${PIPESTATUS[0]}
  check "$run into a pipe closed early: ended by SIGPIPE, in silence" test $status -eq 141 -a ! -s "$work/err"
done

# Wrong usage.
for args in "show" "build environment" "check experiment" "schema spreadsheet" \
  "show --code-page 437 experiment $work/experiment.dat"; do
  # shellcheck disable=SC2086
  "$vemra" $args >/dev/null 2>"$work/err"
  check "usage '$args': exit 2" test $? -eq 2
done
check "an unknown code page is named" grep -q "unknown code page 437" "$work/err"

end_checks VEMRA-TOOL-CLI-OK
