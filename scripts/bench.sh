#!/usr/bin/env bash
# Load and scale figures; slow, not part of CI.
#   scripts/bench.sh [ROUNDS] [SIZE_MIB]     (defaults: 5 rounds, 1024 MiB)
#   scripts/bench.sh windows                 (part 4 only)
# 1. The record benchmarks (Google Benchmark): a translation's own work on a
#    typical and on the largest experiment record against the bare walk over
#    the same bytes and against memcpy, in one run; and the typed path.
# 2. `vemra translate` against `cp` of the same file, alternating ROUNDS
#    times, on a SIZE_MIB file with a typical record and on a file holding the
#    largest record; prints the median of the rounds' ratios.
# 3. Peak memory (maximum resident set) of `vemra translate` on those files
#    and on a sparse file whose Units claim 2^27 empty texts.
# 4. Under Wine, both modules: the create/Translate/KillTemp/release cycle
#    against a floor of the file-system calls any translation needs plus a
#    bare create and release of the object, in one process
#    (tests/windows/cycle_bench.cpp); `scripts/bench.sh windows` runs only
#    this part.
# The files live in a scratch directory on the file system of build/ (or
# $BENCH_DIR), which is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows part: each module's cycle_bench in a prefix of its own in its
# build tree, 15 rounds of 200 of each kind.
windows_cycle_against_floor() {
  local windows_packages preset arch
  mapfile -t windows_packages < scripts/windows-packages.txt
  scripts/deps.sh "${windows_packages[@]}"
  for preset in windows windows64; do
    arch=win32
    [[ $preset == windows64 ]] && arch=win64
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j6 --target cycle_bench >/dev/null
    echo
    echo "==== under Wine ($preset): the cycle against the floor plus a bare create and release"
    VEMRA_WINEPREFIX=$PWD/build/$preset/bench-prefix VEMRA_WINEARCH=$arch \
      cmake/wine-run.sh "build/$preset/bin/cycle_bench.exe" 15 200 | tr -d '\r'
  done
}
if [[ ${1:-} == windows ]]; then
  windows_cycle_against_floor
  exit 0
fi

rounds=${1:-5}
size_mib=${2:-1024}

mapfile -t packages < scripts/native-packages.txt
scripts/deps.sh "${packages[@]}"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build/bench
vemra=$bin/tools/vemra
make_file=$bin/bench/make_bench_file

echo "==== a translation's own work in memory, against the walk and memcpy"
$bin/bench/vemra_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

scratch=$(mktemp -d "${BENCH_DIR:-$PWD/build/bench}/scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_kib() {  # peak resident set of a command, in KiB
  /usr/bin/time -f '%M' -o "$scratch/time" "$@" >/dev/null 2>&1 || true
  cat "$scratch/time" | tail -n 1
}

# translate_against_cp FILE TARGET: alternating rounds, each from the page cache.
translate_against_cp() {
  local file=$1 target=$2 ratios=() cp_times=() vemra_times=() round start cp_ns vemra_ns
  cat "$file" >/dev/null
  for ((round = 1; round <= rounds; round++)); do
    sync
    start=$(now); cp "$file" "$scratch/copy.cp"; cp_ns=$(($(now) - start))
    rm "$scratch/copy.cp"
    sync
    start=$(now); $vemra translate experiment "$file" >/dev/null; vemra_ns=$(($(now) - start))
    rm "${file%.*}.ctmp"
    cp_times+=("$cp_ns")
    vemra_times+=("$vemra_ns")
    ratios+=("$(awk -v a="$vemra_ns" -v b="$cp_ns" 'BEGIN { printf "%.3f", a / b }')")
    printf 'round %d: cp %.4f s, vemra translate %.4f s, ratio %s\n' "$round" \
      "$(awk -v n="$cp_ns" 'BEGIN { print n / 1e9 }')" "$(awk -v n="$vemra_ns" 'BEGIN { print n / 1e9 }')" \
      "${ratios[-1]}"
  done
  echo "median of the rounds' ratios translate/cp: $(printf '%s\n' "${ratios[@]}" | median) (target <= $target)"
  awk -v a="$(printf '%s\n' "${vemra_times[@]}" | median)" -v b="$(printf '%s\n' "${cp_times[@]}" | median)" \
    'BEGIN { printf "median translate %.4f s / median cp %.4f s = %.3f\n", a / 1e9, b / 1e9, a / b }'
}

echo
echo "==== translate against cp, ${size_mib} MiB, typical record, $rounds rounds"
$make_file typical $((size_mib << 20)) "$scratch/run.dat" >/dev/null
translate_against_cp "$scratch/run.dat" 1.03

echo
echo "==== translate against cp, the largest record, $((rounds * 4)) rounds"
record=$($make_file largest "$scratch/largest.dat")
echo "record of $record bytes"
rounds=$((rounds * 4)) translate_against_cp "$scratch/largest.dat" 1.5

echo
echo "==== peak memory of vemra translate (target under 16384 KiB whatever the file)"
big=$(peak_kib $vemra translate experiment "$scratch/run.dat"); rm -f "$scratch/run.ctmp"
echo "typical record, ${size_mib} MiB file: $big KiB"
rm "$scratch/run.dat"
largest=$(peak_kib $vemra translate experiment "$scratch/largest.dat"); rm -f "$scratch/largest.ctmp"
echo "largest record ($record bytes): $largest KiB"
$make_file claimed 27 "$scratch/claimed.dat" >/dev/null
claimed=$(peak_kib $vemra translate environment "$scratch/claimed.dat")
outcome=$($vemra translate environment "$scratch/claimed.dat" 2>&1 >/dev/null | cut -c1-40 || true)
echo "2^27 empty texts claimed by a 256 MiB sparse file: $claimed KiB, outcome: $outcome..."

windows_cycle_against_floor
