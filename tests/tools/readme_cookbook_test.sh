#!/usr/bin/env bash
# Runs the README's examples against this build's vemra, as a newcomer would
# type them: every line of the cookbook block in a scratch copy of
# examples/, which must exit with 0, or with N where the line ends in
# "# exits N"; the lines the README shows of `vemra show`'s output must be in
# that output, in that order; and every sample the README shows from a file
# or a page of docs/ shows from a file ("<!-- sample: FILE -->") must be that
# file's text, so that the tested sample is the one people copy.
# usage: readme_cookbook_test.sh VEMRA SOURCE_DIR WORK_DIR
set -uo pipefail
vemra=$1 source=$2 work=$3
readme=$source/README.md
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work/bin" "$work/examples"
ln -s "$vemra" "$work/bin/vemra"
cp -r "$source/examples/." "$work/examples/"
export PATH=$work/bin:$PATH

# The cookbook: the sh block between the two markers.
awk '/^<!-- cookbook -->$/ {on = 1; next} /^<!-- \/cookbook -->$/ {on = 0} on' "$readme" |
  sed '/^```/d' >"$work/cookbook"
[[ $(wc -l <"$work/cookbook") -ge 5 ]] || fail "the README has no cookbook block between <!-- cookbook --> and <!-- /cookbook -->"
ran=0
while IFS= read -r line; do
  [[ -z $line ]] && continue
  expected=0
  [[ $line =~ \#\ exits\ ([0-9]+) ]] && expected=${BASH_REMATCH[1]}
  (cd "$work/examples" && bash -o pipefail -c "$line") >"$work/out" 2>"$work/err" </dev/null
  status=$?
  if [[ $status -ne $expected ]]; then
    fail "README line exited with $status, not $expected: $line ($(head -c 300 "$work/err"))"
  else
    echo "ok: $line"
  fi
  ran=$((ran + 1))
done <"$work/cookbook"

# The output the README shows: each of its lines but "..." in the command's
# output, in order.
awk '/^```console$/ {on = 1; next} /^```$/ {on = 0} on' "$readme" >"$work/console"
command=$(sed -n 's/^\$ //p' "$work/console" | head -1)
[[ -n $command ]] || fail "the README shows no command's output"
(cd "$source" && PATH=$work/bin:$PATH bash -c "$command") >"$work/shown" 2>&1 ||
  fail "the README's shown command failed: $command"
position=0
while IFS= read -r line; do
  [[ $line == '$ '* || $line =~ ^\ *\.\.\.$ ]] && continue
  found=$(tail -n +$((position + 1)) "$work/shown" | grep -nxF -- "$line" | head -1 | cut -d: -f1)
  if [[ -z $found ]]; then
    fail "the README shows a line that '$command' does not print (in that order): $line"
  else
    position=$((position + found))
  fi
done <"$work/console"
echo "ok: the shown output of $command"

# Samples shown from files, in the README and in docs/.
for page in "$readme" "$source"/docs/*.md; do
  grep -n '^<!-- sample: .* -->$' "$page" | while IFS=: read -r number marker; do
    file=$(sed 's/^<!-- sample: \(.*\) -->$/\1/' <<<"$marker")
    tail -n +$((number + 2)) "$page" | awk '/^```$/ {exit} {print}' >"$work/sample"
    if cmp -s "$work/sample" "$source/$file"; then
      echo "ok: the sample in $(basename "$page") is $file"
    else
      echo "FAIL: the sample after line $number of $(basename "$page") differs from $file"
      diff "$work/sample" "$source/$file" | head -10
    fi
  done
done | tee "$work/samples"
grep -q '^FAIL' "$work/samples" && failures=$((failures + 1))

[[ $failures -eq 0 && $ran -gt 0 ]] || { echo "FAIL: $failures README checks failed"; exit 1; }
echo "$ran cookbook lines ran"
echo VEMRA-README-OK
