#!/usr/bin/env bash
# vemra over an archive as a lab keeps one (tests/tools/make_archive.py):
# show --json and --csv over a tree of both kinds, the kinds found by auto
# against the generator's, every line against its JSON Schema, names that
# are not UTF-8 fed back from check --json into show, --ext and --glob,
# links followed and a loop named, copies left by translations, a tree
# deeper than descriptors allow, lists with lines longer than a path, -j
# that asks for too much, and -j 8 against -j 1 over 20,000 files.
# usage: archive_cli_test.sh VEMRA [BULK]
set -u
vemra=$1
bulk=${2:-20000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../harness/checks.sh"
python=/usr/bin/python3  # Debian's, with python3-jsonschema

"$python" "$here/make_archive.py" "$work" || exit 1
tree=$work/archive

"$vemra" schema --lines auto >"$work/lines.schema.json"
check "schema --lines exits 0" test $? -eq 0
"$vemra" schema --check auto >"$work/check.schema.json"
check "schema --check exits 0" test $? -eq 0

"$vemra" show --json -r auto "$tree" >"$work/lines" 2>"$work/err"
check "show --json -r auto: exit 1, some files do not read" test $? -eq 1
check "show --json -r: one valid line a file, the kinds the generator's" "$python" - "$work" <<'PY'
import json, sys
from jsonschema import Draft202012Validator
work = sys.argv[1]
schema = json.load(open(f"{work}/lines.schema.json"))
Draft202012Validator.check_schema(schema)
validator = Draft202012Validator(schema)
manifest = json.load(open(f"{work}/manifest.json"))
lines = open(f"{work}/lines", "rb").read().split(b"\n")
assert lines[-1] == b"", "the output ends with a line break"
lines = [json.loads(line) for line in lines[:-1]]
def name_bytes(name):
    if isinstance(name, str):
        return name.encode()
    out, text, at = b"", name["Escaped"], 0
    while at < len(text):
        if text.startswith("\\x", at):
            out += bytes([int(text[at + 2:at + 4], 16)]); at += 4
        elif text.startswith("\\\\", at):
            out += b"\\"; at += 2
        else:
            out += text[at].encode(); at += 1
    return out
bad = 0
for line in lines:
    for error in list(validator.iter_errors(line))[:2]:
        print(line["File"], error.json_path, error.message[:200]); bad += 1
found = {name_bytes(l["File"]): l["Kind"] for l in lines}
expected = {bytes(m["Bytes"]): m["Kind"] for m in manifest}
assert len(lines) == len(manifest), (len(lines), len(manifest))
for name, kind in expected.items():
    if found.get(name, "missing") != kind:
        print("kind of", name, "is", found.get(name, "missing"), "not", kind); bad += 1
for l in lines:
    record = "ExpConfig" if l["Kind"] == "experiment" else "MdtaHeader"
    copy = name_bytes(l["File"]).lower().endswith((b".ctmp", b".mtmp"))
    if l["Kind"] and not copy and l["Outcome"] != "TranslateError" and record not in l:
        print("no record for", l["File"]); bad += 1
    if copy and ("ExpConfig" in l or "MdtaHeader" in l or "temporary copy" not in l["ErrorDescription"]):
        print("a copy was read as data:", l); bad += 1
sys.exit(1 if bad else 0)
PY
check "show -r: a copy beside its source is named as left by a translation" grep -qF \
  "copies/run-000.ctmp has the name of a temporary copy, left by an earlier translation of $tree/copies/run-000.dat" "$work/lines"

"$vemra" show --csv -r auto "$tree" >"$work/table.csv" 2>/dev/null
check "show --csv -r: the same values as show --json, file by file" "$python" - "$work" <<'PY'
import csv, json, sys
work = sys.argv[1]
lines = [json.loads(line) for line in open(f"{work}/lines", encoding="utf-8")]
rows = list(csv.DictReader(open(f"{work}/table.csv", newline="", encoding="utf-8")))
assert len(rows) == len(lines), (len(rows), len(lines))
def plain(value):
    if isinstance(value, dict):
        if "Dimensions" in value:
            return str(len(value["Elements"]))
        for key in ("Date", "Escaped", "Bits"):
            if key in value:
                return value[key]
    if isinstance(value, list):
        return str(len(value))
    if value is None:
        return ""
    return str(value)
def at(record, path):
    for step in path.split("."):
        if not isinstance(record, dict) or step not in record:
            return None
        record = record[step]
    return record
bad = 0
columns = list(rows[0].keys())
for line, row in zip(lines, rows):
    name = line["File"] if isinstance(line["File"], str) else line["File"]["Escaped"]
    if row["File"] != name:
        print("file", row["File"], "!=", name); bad += 1
    for key in ("Kind", "Error", "Outcome", "ErrorDescription"):
        if row[key] != plain(line[key]):
            print(name, key, repr(row[key]), "!=", repr(plain(line[key]))); bad += 1
    record = line.get("ExpConfig") or line.get("MdtaHeader")
    for column in columns[5:]:
        value = at(record, column) if record else None
        if row[column] != plain(value):
            print(name, column, repr(row[column]), "!=", repr(plain(value))); bad += 1
assert "MiscConfig.RefMethod" in columns and "EnvironmentLabels.UpperBound" in columns
sys.exit(1 if bad else 0)
PY

"$vemra" show --csv --fields Name,Cages[].SubjectID,EnvironmentLabels.Units[] auto \
  "$tree/2019/run-000.dat" "$tree/2019/room-000.dat" >"$work/fields.csv"
check "show --csv --fields: the columns named, elements as lists" "$python" - "$work/fields.csv" <<'PY'
import csv, json, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
assert rows[0] == ["File", "Kind", "Error", "Outcome", "ErrorDescription", "Name",
                   "Cages[].SubjectID", "EnvironmentLabels.Units[]"], rows[0]
assert json.loads(rows[1][6]) == ["S%02d" % i for i in range(32)] and rows[1][7] == "", rows[1]
assert rows[2][5] == "room 2019 0" and json.loads(rows[2][7]) == ["C"] and rows[2][6] == "", rows[2]
PY
"$vemra" show --json --lines --fields Name,Cages,Meta.Label[].Column auto "$tree/2019/run-000.dat" \
  "$tree/broken/empty.dat" >"$work/fields.jsonl" 2>/dev/null
check "show --json --fields: one member a path, null where a file has none" "$python" - "$work/fields.jsonl" <<'PY'
import json, sys
first, second = [json.loads(l) for l in open(sys.argv[1])]
assert (first["Name"], first["Cages"], first["Meta.Label[].Column"]) == ("run 2019 0", 32, [1, 2]), first
assert "ExpConfig" not in first and "CodePage" not in first, first
assert (second["Kind"], second["Name"], second["Cages"]) == (None, None, None), second
PY
"$vemra" show --json --fields Name,Nonsense.Field auto "$tree/2019/run-000.dat" >/dev/null 2>"$work/err"
check "--fields: a path of neither kind is wrong usage, named" \
  grep -q "Nonsense.Field" "$work/err"

"$vemra" show --json -r --ext dat auto "$tree" >"$work/dat-lines" 2>/dev/null
check "--ext dat leaves out the rest" "$python" -c '
import json, sys
names = [json.loads(l)["File"] for l in open(sys.argv[1])]
names = [n if isinstance(n, str) else n["Escaped"] for n in names]
assert names and all(n.endswith(".dat") for n in names), names
assert not any(n.endswith(".txt") for n in names)' "$work/dat-lines"
"$vemra" check -r --glob '2020/**' auto "$tree" >"$work/out" 2>/dev/null
check "--glob '2020/**' takes only what is below 2020" \
  test "$(grep -c . "$work/out")" -eq 12 -a "$(grep -vc "^$tree/2020/" "$work/out")" -eq 0

"$vemra" check --json -r auto "$tree" >"$work/checked" 2>/dev/null
check "check --json: valid against its schema" "$python" - "$work" <<'PY'
import json, sys
from jsonschema import Draft202012Validator
work = sys.argv[1]
validator = Draft202012Validator(json.load(open(f"{work}/check.schema.json")))
bad = [e.message for l in open(f"{work}/checked") for e in validator.iter_errors(json.loads(l))]
print(*bad[:3], sep="\n")
sys.exit(1 if bad else 0)
PY
check "a name that is not UTF-8 goes back from check --json into show" "$python" - "$work" "$vemra" <<'PY'
import json, os, subprocess, sys
work, vemra = sys.argv[1], sys.argv[2]
names = [json.loads(l)["File"] for l in open(f"{work}/checked")]
escaped = [n["Escaped"] for n in names if isinstance(n, dict)]
assert escaped == [f"{work}/archive/names/caf\\xE9.dat"], escaped
name = escaped[0].replace("\\xE9", "\udce9")  # the byte, as Python keeps it in a str
shown = subprocess.run([vemra, "show", "--json", "environment", os.fsencode(name)],
                       capture_output=True)
assert shown.returncode == 0, shown.stderr
PY

"$vemra" check environment "$tree/names/x: 101 TranslateError: fake.dat" >"$work/out"
check "a name that reads like an answer is quoted" grep -qxF \
  "\"$tree/names/x: 101 TranslateError: fake.dat\": 200 NoError" "$work/out"
"$vemra" check environment "$tree/2021/looks-both.dat" >"$work/out"
check "a 203 whose file translates as the other kind says so" \
  grep -q "^$tree/2021/looks-both.dat: 203 ZeroIndexesError: .*(it reads as an experiment file)$" "$work/out"
"$vemra" check --failed -z -r auto "$tree/broken" >"$work/out" 2>/dev/null
check "--failed -z: the failing names, NUL-ended" \
  test "$(tr '\0' '\n' <"$work/out" | sort | tr '\n' ' ')" = \
  "$tree/broken/cut-environment.dat $tree/broken/cut-experiment.dat $tree/broken/empty.dat $tree/broken/junk.txt $tree/broken/notes.txt "
cp "$tree/copies/run-000.ctmp" "$work/left.CTMP"
"$vemra" translate experiment "$work/left.CTMP" >/dev/null 2>"$work/err"
check "translate of a copy's name, in any case: refused unopened, nothing made" \
  test $? -eq 1 -a ! -e "$work/left.ctmp" -a "$(ls "$work" | grep -ic '^left\.')" -eq 1
check "... and named as a copy's" grep -q "left.CTMP has the name of a temporary copy" "$work/err"
cp "$tree/2021/either.dat" "$work/either.dat"
"$vemra" translate auto "$work/either.dat" >"$work/out" 2>"$work/err"
check "translate auto of a file of both kinds: exit 1, both outcomes named, no copy" \
  test $? -eq 1 -a ! -e "$work/either.ctmp" -a ! -e "$work/either.mtmp"
check "... and the answer names both" grep -q "experiment: 100 NoError; environment: 200 NoError" "$work/err"

"$vemra" check -r --verbose auto "$tree/links" >"$work/out" 2>"$work/err"
check "links are skipped, and named with --verbose" \
  test "$(grep -c "skipped.*a symbolic link" "$work/err")" -eq 3 -a ! -s "$work/out"
"$vemra" check -r -L auto "$tree" >"$work/out" 2>"$work/err"
check "-L follows links and names the loop" grep -qF "a loop: $tree/links/loop leads back to $tree, not walked again" "$work/err"
check "-L: the file and the folder behind links are checked" \
  grep -qF "$tree/links/to-dir/run-000.dat: 100 NoError" "$work/out"

# A tree deeper than the descriptors a process may hold.
"$python" - "$work/deep" <<'PY'
import os, sys
os.mkdir(sys.argv[1])
fd = os.open(sys.argv[1], os.O_RDONLY)
for i in range(10000):
    os.mkdir("d", dir_fd=fd)
    child = os.open("d", os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = child
os.close(os.open("last.dat", os.O_WRONLY | os.O_CREAT, dir_fd=fd))
PY
(ulimit -n 64; "$vemra" check -r auto "$work/deep" >"$work/out" 2>"$work/err")
check "a 10,000-level tree at ulimit -n 64: walked to the bottom" \
  grep -q "/d/d/last.dat: " "$work/out"
check "... and no directory was left unread" test "$(grep -c "cannot read" "$work/err")" -eq 0
"$python" -c 'import os; os.system("rm -rf " + __import__("sys").argv[1])' "$work/deep" 2>/dev/null
(cd "$work" && find deep -delete 2>/dev/null)

{ printf '%s\n' "$tree/2019/run-000.dat"; head -c 100000 /dev/zero | tr '\0' a; printf '\n%s\n' "$tree/2019/run-001.dat"; } >"$work/list"
"$vemra" check --files-from "$work/list" auto >"$work/out" 2>"$work/err"
check "--files-from: a line longer than a path is refused, the rest checked" \
  test $? -eq 1 -a "$(grep -c "NoError" "$work/out")" -eq 2
check "... and the refusal names its line" grep -q "line 2 of $work/list is longer than a path can be" "$work/err"

"$vemra" check -j 10000000 auto "$tree/2019/run-000.dat" >/dev/null 2>"$work/err"
check "-j beyond the most is refused with a message" test $? -eq 2
check "... which says the most" grep -q "at most 1024" "$work/err"

# Many files: the same bytes with 8 jobs as with 1.
rm -rf "$work/archive" "$work/manifest.json"
"$python" "$here/make_archive.py" "$work" --bulk "$bulk" >/dev/null
"$vemra" show --json -r -j 1 auto "$tree/bulk" >"$work/j1" 2>/dev/null
"$vemra" show --json -r -j 8 auto "$tree/bulk" >"$work/j8" 2>/dev/null
check "JSON Lines over $bulk files: -j 8 gives what -j 1 gives, byte for byte" \
  test "$(grep -c . "$work/j1")" -eq "$bulk" -a -s "$work/j8"
check "... byte for byte" cmp -s "$work/j1" "$work/j8"

end_checks VEMRA-ARCHIVE-CLI-OK
