#!/usr/bin/env bash
# The directory-exchange race under Wine: exchange_race_wine.exe translates
# race/a/run.dat and deletes its copies for SECONDS while this script
# exchanges race/a with race/link (a link to race/other) from the Unix side
# as fast as it can. Wine looks every handle-relative name up by its path,
# so it cannot keep the translation in race/a: the counts of what went
# astray are reported, not refused (docs/file-handling.md). Fails when the
# race did not happen, when the source or anything outside race/ changed.
# usage: exchange_race_wine.sh WINE-RUN PROGRAM DIR SECONDS
set -euo pipefail
wine_run=$1 program=$2 dir=$3 seconds=$4
rm -rf "$dir"
mkdir -p "$dir/race/a" "$dir/race/other"
ln -s other "$dir/race/link"
race=$(cd "$dir/race" && pwd)
printf 'an environment file, only to be left alone\n' >"$dir/beside.txt"
# The example environment file as the source; decoys named as copies would be.
cp "$(dirname "$0")/../../examples/environment.dat" "$race/a/run.dat"
source_sum=$(sha256sum <"$race/a/run.dat")
for name in run.mtmp run.ctmp notes.txt; do
  printf "the other directory's own %s\n" "$name" >"$race/other/$name"
done
"$wine_run" "$program" 'Z:\nothing' 0 >/dev/null 2>&1 || true  # boots the prefix first

python3 - "$race" "$seconds" >"$dir/exchanges.txt" <<'PY' &
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
os.chdir(sys.argv[1])
end, count = time.monotonic() + float(sys.argv[2]) + 1, 0
while time.monotonic() < end:
    if libc.renameat2(-100, b"a", -100, b"link", 2) != 0:
        print("FAIL: cannot exchange race/a and race/link:", os.strerror(ctypes.get_errno()))
        sys.exit(1)
    count += 1
print(count)
PY
exchanger=$!
trap 'kill "$exchanger" 2>/dev/null || true' EXIT
out=$("$wine_run" "$program" "Z:${race//\//\\}" "$seconds" | tr -d '\r')
wait "$exchanger"
trap - EXIT
echo "$out"
exchanges=$(cat "$dir/exchanges.txt")
grep -q '^VEMRA-EXCHANGE-TRANSLATIONS-DONE$' <<<"$out" || { echo "FAIL: the translations did not end"; exit 1; }
# The real directory is at race/a or race/link, whichever the last exchange left.
real=$race/a
[[ -L $race/a ]] && real=$race/link
left=$(find "$race" -name '.vemra-*' | wc -l)
stray=$(find "$real" -mindepth 1 ! -name run.dat ! -name '.vemra-*' | wc -l)
echo "$exchanges exchanges; $left staging files left behind; $stray other names left in the translated directory"
failed=0
[[ $(sha256sum <"$real/run.dat") == "$source_sum" ]] || { echo "FAIL: the source changed"; failed=1; }
[[ $(cat "$dir/beside.txt") == 'an environment file, only to be left alone' ]] ||
  { echo "FAIL: a file outside the race changed"; failed=1; }
[[ $(ls -A "$dir" | sort | tr '\n' ' ') == 'beside.txt exchanges.txt race ' ]] ||
  { echo "FAIL: names appeared beside race/: $(ls -A "$dir")"; failed=1; }
successes=$(sed -n 's/^[0-9]* rounds, \([0-9]*\) successes.*/\1/p' <<<"$out")
if (( exchanges == 0 || ${successes:-0} == 0 )); then
  echo "FAIL: the race did not happen: $exchanges exchanges, ${successes:-0} successes"
  failed=1
fi
(( failed == 0 )) && echo VEMRA-EXCHANGE-RACE-WINE-OK
exit "$failed"
