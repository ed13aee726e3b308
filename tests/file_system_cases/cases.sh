#!/usr/bin/env bash
# One table of real file-system cases for both classes, run natively through
# the core and under Wine through Vemra.dll by the same case driver. Each case
# sets up a directory, drives a translator through it and checks the outcome,
# the text, what is on disk afterwards, that the source is unchanged and that
# no file but ours was touched. A case that hangs is caught by ctest's
# time limit.
# usage: cases.sh native DRIVER EXAMPLES WORK
#        cases.sh wine   DRIVER EXAMPLES WORK WINE_RUN
set -uo pipefail
mode=$1 driver=$2 examples=$3 work=$4 wine_run=${5:-}
failures=0

fail() {
  echo "FAIL: $case_name ($kind): $*"
  failures=$((failures + 1))
}

# The path as the translator is given it.
os_path() {
  if [[ $mode == native ]]; then printf '%s' "$1"; else printf 'Z:%s' "${1//\//\\}"; fi
}

# Runs the driver in a command substitution, where a failure cannot be
# counted: a driver that exits with anything but 0 (a crash at exit, a
# failed step) is written down in driver-failures and counted at the end.
drive() {
  local status=0
  if [[ $mode == native ]]; then
    "$driver" "$kind" "$@" || status=$?
  else
    "$wine_run" "$driver" "$kind" "$@" | tr -d '\r' || status=$?
  fi
  if [[ $status -ne 0 ]]; then
    echo "FAIL: $case_name ($kind): the driver exited with $status" >&2
    echo "$case_name ($kind)" >>"$work/driver-failures"
  fi
}

# expect_step OUTPUT "translate no 101 " "text fragment"
expect_step() {
  local output=$1 head=$2 fragment=${3:-}
  local line
  line=$(grep -F -- "$head" <<<"$output" | head -n 1)
  if [[ -z $line ]]; then
    fail "expected a step answering '$head', got: $output"
  elif [[ -n $fragment && $line != *"$fragment"* ]]; then
    fail "expected '$fragment' in: $line"
  fi
}

expect_names() {
  local dir=$1 got
  local want
  want=$(tr ' ' '\n' <<<"$2" | LC_ALL=C sort | tr '\n' ' ' | sed 's/^ *//; s/ $//')
  got=$(cd "$dir" && ls -A | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  [[ $got == "$want" ]] || fail "in $(basename "$dir"): expected '$want', found '$got'"
}

expect_same() { cmp -s "$1" "$2" || fail "$(basename "$2") differs from $(basename "$1")"; }

new_case() {
  case_name=$1
  dir=$work/$kind/$case_name
  mkdir -p "$dir"
  cp "$examples/$kind.dat" "$dir/run.dat"
  cp "$dir/run.dat" "$work/$kind/original"
  printf 'a file that is not ours\n' >"$dir/victim.txt"
  cp "$dir/victim.txt" "$work/$kind/victim"
}

source_and_victim_intact() {
  expect_same "$work/$kind/original" "$dir/run.dat"
  expect_same "$work/$kind/victim" "$dir/victim.txt"
}

run_cases() {
  rm -rf "${work:?}/$kind"
  mkdir -p "$work/$kind"
  local out copy

  # The translated copy every successful case must produce.
  new_case plain
  out=$(drive translate "$(os_path "$dir/run.dat")")
  expect_step "$out" "translate yes $ok $(os_path "$dir/run.$suffix")"
  cp "$dir/run.$suffix" "$work/$kind/translated"
  cmp -s "$dir/run.dat" "$dir/run.$suffix" && fail "the copy equals the source"
  expect_names "$dir" "run.$suffix run.dat victim.txt"

  for link in symbolic hard dangling; do
    new_case "$link-link-at-the-temporary-name"
    case $link in
      symbolic) ln -s victim.txt "$dir/run.$suffix" ;;
      hard) ln "$dir/victim.txt" "$dir/run.$suffix" ;;
      dangling) mkdir "$dir/elsewhere" && ln -s elsewhere/target "$dir/run.$suffix" ;;
    esac
    out=$(drive translate "$(os_path "$dir/run.dat")" kill)
    expect_step "$out" "translate yes $ok "
    expect_step "$out" "kill $ok"
    source_and_victim_intact
    if [[ $link == dangling ]]; then
      expect_names "$dir" "elsewhere run.dat victim.txt"
      expect_names "$dir/elsewhere" ""
    else
      expect_names "$dir" "run.dat victim.txt"
    fi
    # And the copy itself, before KillTemp, is a new regular file of ours.
    out=$(drive translate "$(os_path "$dir/run.dat")")
    [[ -f $dir/run.$suffix && ! -L $dir/run.$suffix ]] || fail "the copy is not a regular file"
    expect_same "$work/$kind/translated" "$dir/run.$suffix"
  done

  for source in zero fifo directory; do
    new_case "$source-as-the-source"
    case $source in
      zero) ln -s /dev/zero "$dir/zero.dat" ;;
      fifo) mkfifo "$dir/fifo.dat" ;;
      directory) mkdir "$dir/directory.dat" ;;
    esac
    out=$(drive translate "$(os_path "$dir/$source.dat")")
    expect_step "$out" "translate no $translate_error " "not a regular file"
    expect_names "$dir" "$source.dat run.dat victim.txt"
  done

  for there in fifo directory; do
    new_case "$there-at-the-temporary-name"
    if [[ $there == fifo ]]; then mkfifo "$dir/run.$suffix"; else mkdir "$dir/run.$suffix"; fi
    out=$(drive translate "$(os_path "$dir/run.dat")")
    expect_step "$out" "translate no $translate_error " "not a regular file"
    source_and_victim_intact
    expect_names "$dir" "run.$suffix run.dat victim.txt"
    if [[ $there == fifo ]]; then
      [[ -p $dir/run.$suffix ]] || fail "the FIFO was replaced"
    else
      [[ -d $dir/run.$suffix ]] || fail "the directory was replaced"
    fi
  done

  # A host that changes its current directory before KillTemp: its own copy
  # goes, the file of the same name in the new directory stays.
  new_case relative-source-then-another-directory
  mkdir "$dir/other"
  printf 'decoy\n' >"$dir/other/run.$suffix"
  out=$(cd "$dir" && drive translate run.dat cd "$(os_path "$dir/other")" kill)
  expect_step "$out" "translate yes $ok run.$suffix"
  expect_step "$out" "kill $ok"
  expect_names "$dir" "other run.dat victim.txt"
  [[ $(cat "$dir/other/run.$suffix") == decoy ]] || fail "the decoy was changed"

  # A live copy that another program replaced is not ours any more.
  new_case live-copy-replaced
  out=$(drive translate "$(os_path "$dir/run.dat")" \
    move "$(os_path "$dir/victim.txt")" "$(os_path "$dir/run.$suffix")" kill)
  expect_step "$out" "translate yes $ok "
  expect_step "$out" "kill $kill_error" "nothing was deleted"
  expect_same "$work/$kind/victim" "$dir/run.$suffix"

  if [[ $mode == native ]]; then
    new_case private-source
    chmod 600 "$dir/run.dat"
    out=$(drive translate "$(os_path "$dir/run.dat")")
    expect_step "$out" "translate yes $ok "
    [[ $(stat -c %a "$dir/run.$suffix") == 600 ]] ||
      fail "a 0600 source gave a copy with mode $(stat -c %a "$dir/run.$suffix")"
  else
    for device in COM1 AUX NUL 'C:\data\nul.txt' '\\.\PhysicalDrive0'; do
      case_name="device $device"
      out=$(cd "$work" && drive translate "$device")
      expect_step "$out" "translate no $translate_error " "names a device"
    done
  fi
}

mkdir -p "$work"
rm -f "$work/driver-failures"
for kind in experiment environment; do
  if [[ $kind == experiment ]]; then suffix=ctmp base=100; else suffix=mtmp base=200; fi
  ok=$base translate_error=$((base + 1)) kill_error=$((base + 2))
  run_cases
done

if [[ -f $work/driver-failures ]]; then
  failures=$((failures + $(wc -l <"$work/driver-failures")))
fi
if [[ $failures -ne 0 ]]; then
  echo "$failures file-system case(s) failed"
  exit 1
fi
echo "VEMRA-FILE-SYSTEM-CASES-OK"
