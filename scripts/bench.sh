#!/usr/bin/env bash
# Load and scale figures; slow, not part of CI.
#   scripts/bench.sh [ROUNDS] [SIZE_MIB]     (defaults: 5 rounds, 1024 MiB)
# 1. The record benchmarks (Google Benchmark): decode, re-base and encode of a
#    typical and of the largest experiment record, against memcpy.
# 2. `vemra translate` of a SIZE_MIB file with a typical record against `cp`
#    of the same file, alternating ROUNDS times; prints the median ratio.
# 3. Peak memory (maximum resident set) of `vemra translate` on that file, on
#    one 1/16 of its size, and on a file holding only the largest record.
# The files live in a scratch directory on the file system of build/ (or
# $BENCH_DIR), which is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
size_mib=${2:-1024}

mapfile -t packages < scripts/native-packages.txt
scripts/deps.sh "${packages[@]}"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build/bench
vemra=$bin/tools/vemra
make_file=$bin/bench/make_bench_file

echo "==== record round trip in memory"
$bin/bench/vemra_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

scratch=$(mktemp -d "${BENCH_DIR:-$PWD/build/bench}/scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_kib() {  # peak resident set of a command, in KiB
  /usr/bin/time -f '%M' -o "$scratch/time" "$@" >/dev/null
  cat "$scratch/time"
}

echo
echo "==== translate against cp, ${size_mib} MiB, $rounds rounds"
$make_file typical $((size_mib << 20)) "$scratch/run.dat" >/dev/null
cat "$scratch/run.dat" >/dev/null  # both start from the page cache
ratios=()
cp_times=()
vemra_times=()
for ((round = 1; round <= rounds; round++)); do
  sync
  start=$(now); cp "$scratch/run.dat" "$scratch/run.cp"; cp_ns=$(($(now) - start))
  rm "$scratch/run.cp"
  sync
  start=$(now); $vemra translate experiment "$scratch/run.dat" >/dev/null; vemra_ns=$(($(now) - start))
  rm "$scratch/run.ctmp"
  cp_times+=("$cp_ns")
  vemra_times+=("$vemra_ns")
  ratio=$(awk -v a="$vemra_ns" -v b="$cp_ns" 'BEGIN { printf "%.3f", a / b }')
  ratios+=("$ratio")
  printf 'round %d: cp %.3f s, vemra translate %.3f s, ratio %s\n' "$round" \
    "$(awk -v n="$cp_ns" 'BEGIN { print n / 1e9 }')" "$(awk -v n="$vemra_ns" 'BEGIN { print n / 1e9 }')" "$ratio"
done
cp_median=$(printf '%s\n' "${cp_times[@]}" | median)
vemra_median=$(printf '%s\n' "${vemra_times[@]}" | median)
echo "median of the rounds' ratios translate/cp: $(printf '%s\n' "${ratios[@]}" | median) (target <= 1.03)"
awk -v a="$vemra_median" -v b="$cp_median" 'BEGIN {
  printf "median translate %.3f s / median cp %.3f s = %.3f\n", a / 1e9, b / 1e9, a / b }'

echo
echo "==== peak memory of vemra translate"
big=$(peak_kib $vemra translate experiment "$scratch/run.dat"); rm "$scratch/run.ctmp"
$make_file typical $((size_mib << 16)) "$scratch/small.dat" >/dev/null
small=$(peak_kib $vemra translate experiment "$scratch/small.dat"); rm "$scratch/small.ctmp"
printf 'typical record, %d MiB file: %d KiB; %d MiB file: %d KiB (target under 16384 KiB, independent of size)\n' \
  "$size_mib" "$big" $((size_mib >> 4)) "$small"
rm "$scratch/run.dat" "$scratch/small.dat"
record=$($make_file largest "$scratch/largest.dat")
largest=$(peak_kib $vemra translate experiment "$scratch/largest.dat"); rm "$scratch/largest.ctmp"
awk -v kib="$largest" -v bytes="$record" -v base="$small" 'BEGIN {
  printf "largest record, %d bytes encoded: %d KiB, %.2fx the record (target under 3x); %.2fx above the %d KiB of a typical run\n",
    bytes, kib, kib * 1024 / bytes, (kib - base) * 1024 / bytes, base }'
