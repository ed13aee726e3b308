#!/usr/bin/env bash
# Load and scale figures; slow, not part of CI.
#   scripts/bench.sh [ROUNDS] [SIZE_MIB]     (defaults: 5 rounds, 1024 MiB)
#   scripts/bench.sh startup [ROUNDS]        (start-up only: --version, 14 KB)
#   scripts/bench.sh windows                 (part 4 only)
# 1. The record benchmarks (Google Benchmark): the walk against the
#    hand-written bounds-checked chain over the same bytes, a translation's
#    own work against the walk and memcpy, a whole Translate and KillTemp in
#    one process against the system-call floor, and the typed path.
# 2. Each command against its yardstick in alternating rounds, from the page
#    cache; the median of the rounds' ratios:
#    `vemra --version` / a minimal static program (bench/minimal_program.cpp);
#    `vemra translate` / `cp` on a SIZE_MIB file with a typical record, on a
#    14 KB file and on the file of the largest record, and on the 14 KB file
#    / a static program making the same system calls
#    (bench/translate_floor.cpp); `vemra check` over
#    20,000 small files / a small reader (open, one read, close) and -j 8
#    against -j 1; `vemra show --json | wc -c` / `cat` of the same JSON;
#    `vemra show --json -r auto` over an archive of 20,000 files
#    (tests/tools/make_archive.py) / `cat` of its output.
# 3. Peak memory (maximum resident set) of each command, and of check and
#    show --json over 100,000 names (VEMRA_BEFORE=path/to/an/older/vemra
#    adds that one's check, and its --version and 14 KB translate against
#    the same yardsticks in the same run).
# 4. Under Wine, both modules: the create/Translate/KillTemp/release cycle
#    against a floor of the file-system calls any translation needs plus a
#    bare create and release of the object, in one process
#    (tests/windows/cycle_bench.cpp).
# The last section repeats every native ratio beside its target.
# The files live in a scratch directory on the file system of build/ (or
# $BENCH_DIR), which is removed at the end. The programs timed run from
# copies there, as installed: a program the linker wrote in small pieces is
# held in the page cache in small pages, which costs each start of a program
# of vemra's size a fifth more than the same bytes written whole, as
# cmake --install, dpkg and cp write them.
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

mode=all
if [[ ${1:-} == startup ]]; then
  mode=startup
  shift
fi
rounds=${1:-5}
size_mib=${2:-1024}

mapfile -t packages < scripts/native-packages.txt
scripts/deps.sh "${packages[@]}"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=$PWD/build/bench
make_file=$bin/bench/make_bench_file
spawn_loop=$bin/bench/spawn_loop

scratch=$(mktemp -d "${BENCH_DIR:-$PWD/build/bench}/scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
for program in tools/vemra bench/small_reader bench/minimal_program bench/translate_floor; do
  install -m 755 "$bin/$program" "$scratch/bin/"
done
vemra=$scratch/bin/vemra
small_reader=$scratch/bin/small_reader
minimal_program=$scratch/bin/minimal_program
translate_floor=$scratch/bin/translate_floor
before=
if [[ -n ${VEMRA_BEFORE:-} ]]; then
  install -m 755 "$VEMRA_BEFORE" "$scratch/bin/vemra-before"
  before=$scratch/bin/vemra-before
fi
declare -A summary
summary_order=()
note() {  # note NAME VALUE TARGET: a line of the summary
  summary[$1]="$2|$3"
  summary_order+=("$1")
}

print_summary() {
  echo
  echo "==== summary: every ratio of this run beside its target"
  for name in "${summary_order[@]}"; do
    printf '%-52s %8s   target %s\n' "$name" "${summary[$name]%%|*}" "${summary[$name]#*|}"
  done
}

if [[ $mode == all ]]; then
  echo "==== the record benchmarks"
  $bin/bench/vemra_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true |
    tee "$scratch/bench.txt"
  counter() {  # counter BENCHMARK NAME: the median run's counter
    grep "^$1_median " "$scratch/bench.txt" | tr ' ' '\n' | sed -n "s/^$2=//p"
  }
  note "walk / chain, typical record" "$(counter BM_Walk/0/real_time x_chain)" "<= 1.3"
  note "walk / chain, largest record" "$(counter BM_Walk/1/real_time x_chain)" "<= 1.3"
  note "Translate / system-call floor, typical record" \
    "$(counter BM_TranslateFile/0/real_time x_floor)" "<= 1.5"
  note "Translate / system-call floor, largest record" \
    "$(counter BM_TranslateFile/1/real_time x_floor)" "<= 1.5"
fi

now_us() { echo "${EPOCHREALTIME/./}"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_kib() {  # peak resident set of a command, in KiB
  /usr/bin/time -f '%M' -o "$scratch/time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$scratch/time"
}

# against NAME TARGET ROUNDS: alternating rounds of the functions yardstick
# and measured (each may tidy up in `after_each`, untimed); prints the
# rounds and the median of their ratios, and notes it in the summary.
against() {
  local name=$1 target=$2 count=$3 ratios=() floor_times=() times=() round start floor_us us
  for ((round = 1; round <= count; round++)); do
    sync
    start=$(now_us); yardstick; floor_us=$(($(now_us) - start))
    after_each
    sync
    start=$(now_us); measured; us=$(($(now_us) - start))
    after_each
    floor_times+=("$floor_us")
    times+=("$us")
    ratios+=("$(awk -v a="$us" -v b="$floor_us" 'BEGIN { printf "%.3f", a / b }')")
    printf 'round %d: yardstick %.4f s, measured %.4f s, ratio %s\n' "$round" \
      "$(awk -v n="$floor_us" 'BEGIN { print n / 1e6 }')" "$(awk -v n="$us" 'BEGIN { print n / 1e6 }')" \
      "${ratios[-1]}"
  done
  local ratio
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  echo "median of the rounds' ratios: $ratio (target $target)"
  awk -v a="$(printf '%s\n' "${times[@]}" | median)" -v b="$(printf '%s\n' "${floor_times[@]}" | median)" \
    'BEGIN { printf "median times: measured %.4f s / yardstick %.4f s\n", a / 1e6, b / 1e6 }'
  note "$name" "$ratio" "$target"
}

# Translation of FILE by TRANSLATOR against YARDSTICK (cp, or
# translate_floor) of it; BATCH runs a round, each on a copy of its own, so
# that every run makes a new file as cp does.
#   translate_against FILE BATCH TRANSLATOR YARDSTICK NAME TARGET ROUNDS
translate_against() {
  local file=$1 batch=$2 translator=$3 floor=$4 i
  # Links to one file: each run reads the same cached pages under a name of its own.
  for ((i = 0; i < batch; i++)); do ln -f "$file" "$scratch/src$i.dat"; done
  cat "$scratch"/src*.dat >/dev/null
  if [[ $floor == cp ]]; then
    yardstick() { for ((i = 0; i < batch; i++)); do cp "$scratch/src$i.dat" "$scratch/cp$i.out"; done; }
  else
    yardstick() { for ((i = 0; i < batch; i++)); do $translate_floor "$scratch/src$i.dat" >/dev/null; done; }
  fi
  measured() { for ((i = 0; i < batch; i++)); do $translator translate experiment "$scratch/src$i.dat" >/dev/null; done; }
  after_each() { rm -f "$scratch"/cp*.out "$scratch"/src*.ctmp; }
  # A source changed a moment ago makes a translation wait to see it settle.
  sleep 0.1
  against "$5" "$6" "$7"
  rm -f "$scratch"/src*.dat
}
translate_against_cp() {  # translate_against_cp FILE BATCH NAME TARGET ROUNDS
  translate_against "$1" "$2" "$vemra" cp "$3" "$4" "$5"
}

echo
echo "==== vemra --version against a minimal static program, $((rounds * 4)) rounds of 200 runs"
yardstick() { $spawn_loop 200 "$minimal_program"; }
measured() { $spawn_loop 200 "$vemra" --version; }
after_each() { :; }
against "vemra --version / minimal static program" "<= 1.3" $((rounds * 4))
if [[ -n $before ]]; then
  echo "-- the same, $VEMRA_BEFORE"
  measured() { $spawn_loop 200 "$before" --version; }
  against "before: vemra --version / minimal static program" "<= 1.3" $((rounds * 4))
fi
faults() {  # minor page faults a run, the mean of 1,000
  /usr/bin/time -f %R "$spawn_loop" 1000 "$@" 2>&1 >/dev/null | awk '{ printf "%.0f", $1 / 1000 }'
}
echo "page faults a run: minimal static program $(faults "$minimal_program"), vemra --version" \
  "$(faults "$vemra" --version)${before:+, before: $(faults "$before" --version)}"

echo
echo "==== translate against cp and against its system calls, a 14 KB file, $((rounds * 4)) rounds of 20 files"
$make_file typical 14000 "$scratch/small.dat" >/dev/null
translate_against_cp "$scratch/small.dat" 20 "translate / cp, 14 KB file" "<= 0.8" $((rounds * 4))
translate_against "$scratch/small.dat" 20 "$vemra" translate_floor \
  "translate / its system calls, 14 KB file" "(none)" $((rounds * 4))
if [[ -n $before ]]; then
  echo "-- the same, $VEMRA_BEFORE"
  translate_against "$scratch/small.dat" 20 "$before" cp "before: translate / cp, 14 KB file" "<= 0.8" \
    $((rounds * 4))
  translate_against "$scratch/small.dat" 20 "$before" translate_floor \
    "before: translate / its system calls, 14 KB file" "(none)" $((rounds * 4))
fi
if [[ $mode == startup ]]; then
  print_summary
  exit 0
fi

echo
echo "==== translate against cp, ${size_mib} MiB, typical record, $rounds rounds"
$make_file typical $((size_mib << 20)) "$scratch/run.dat" >/dev/null
translate_against_cp "$scratch/run.dat" 1 "translate / cp, ${size_mib} MiB, typical record" "<= 1.03" "$rounds"

echo
echo "==== translate against cp, the largest record, $((rounds * 4)) rounds"
record=$($make_file largest "$scratch/largest.dat")
echo "record of $record bytes"
translate_against_cp "$scratch/largest.dat" 1 "translate / cp, largest record" "<= 1.4" $((rounds * 4))

echo
echo "==== check of 20,000 files against a reader that opens, reads and closes each, $rounds rounds"
mkdir "$scratch/many"
$make_file many 20000 "$scratch/many" >/dev/null
cd "$scratch/many"
many=(f*.dat)
cat "${many[@]}" >/dev/null
yardstick() { $small_reader "${many[@]}" >/dev/null; }
measured() { $vemra check -j 1 experiment "${many[@]}" >/dev/null; }
after_each() { :; }
against "check -j 1 / small reader, 20,000 files" "<= 2" "$rounds"
echo
echo "==== check -j 8 against check -j 1 (nproc: $(nproc)), $rounds rounds"
yardstick() { $vemra check -j 1 experiment "${many[@]}" >/dev/null; }
measured() { $vemra check -j 8 experiment "${many[@]}" >/dev/null; }
against "check -j 8 / check -j 1, 20,000 files" "<= 0.25" "$rounds"
check_j1=$(peak_kib $vemra check -j 1 experiment "${many[@]}")
check_j8=$(peak_kib $vemra check -j 8 experiment "${many[@]}")
cd - >/dev/null

echo
echo "==== show --json | wc -c against cat of the same JSON | wc -c, largest record, $rounds rounds"
$vemra show --json experiment "$scratch/largest.dat" >"$scratch/largest.json"
echo "$(wc -c <"$scratch/largest.json") bytes of JSON"
yardstick() { cat "$scratch/largest.json" | wc -c >/dev/null; }
measured() { $vemra show --json experiment "$scratch/largest.dat" | wc -c >/dev/null; }
against "show --json | wc -c / cat | wc -c, largest record" "<= 3" "$rounds"

echo
echo "==== JSON Lines over an archive of 20,000 files against cat of its output, $rounds rounds"
python3 tests/tools/make_archive.py "$scratch/lab" --bulk 20000 >/dev/null
archive=$scratch/lab/archive
$vemra show --json -r -j 1 auto "$archive" >"$scratch/lab/lines" 2>/dev/null || true
echo "$(wc -l <"$scratch/lab/lines") lines, $(wc -c <"$scratch/lab/lines") bytes"
yardstick() { cat "$scratch/lab/lines" | wc -c >/dev/null; }
# The archive holds files that do not decode: show answers 1 for them.
measured() { $vemra show --json -r -j 1 auto "$archive" 2>/dev/null | wc -c >/dev/null || true; }
against "show --json -r auto -j 1 | wc -c / cat | wc -c, archive" "(none)" "$rounds"
measured() { $vemra show --json -r -j 8 auto "$archive" 2>/dev/null | wc -c >/dev/null || true; }
against "show --json -r auto -j 8 | wc -c / cat | wc -c, archive" "(none)" "$rounds"

echo
echo "==== peak memory over 100,000 names (target under 16384 KiB), from --files-from"
for ((i = 0; i < 100000; i++)); do echo "$archive/bulk/0000/x000000.dat"; done >"$scratch/names"
check_names=$(peak_kib $vemra check -j 1 --files-from "$scratch/names" experiment)
check_names_j8=$(peak_kib $vemra check -j 8 --files-from "$scratch/names" experiment)
show_names=$(peak_kib $vemra show --json -j 1 --files-from "$scratch/names" experiment)
show_names_j8=$(peak_kib $vemra show --json -j 8 --files-from "$scratch/names" experiment)
echo "check / show --json of 100,000 names, -j 1: $check_names / $show_names KiB; -j 8: $check_names_j8 / $show_names_j8 KiB"
if [[ -n $before ]]; then  # an earlier vemra, for the figure before
  echo "check of 100,000 names by $VEMRA_BEFORE, -j 1: $(peak_kib "$before" check -j 1 --files-from "$scratch/names" experiment) KiB"
fi
rm -rf "$scratch/lab" "$scratch/names"

echo
echo "==== peak memory (target under 16384 KiB whatever the file; check under 16384 KiB a worker)"
big=$(peak_kib $vemra translate experiment "$scratch/run.dat"); rm -f "$scratch/run.ctmp"
echo "translate, typical record, ${size_mib} MiB file: $big KiB"
rm "$scratch/run.dat"
largest=$(peak_kib $vemra translate experiment "$scratch/largest.dat"); rm -f "$scratch/largest.ctmp"
echo "translate, largest record ($record bytes): $largest KiB"
$make_file claimed 27 "$scratch/claimed.dat" >/dev/null
claimed=$(peak_kib $vemra translate environment "$scratch/claimed.dat")
outcome=$($vemra translate environment "$scratch/claimed.dat" 2>&1 >/dev/null | cut -c1-40 || true)
echo "translate, 2^27 empty texts claimed by a 256 MiB sparse file: $claimed KiB, outcome: $outcome..."
show_tree=$(peak_kib $vemra show experiment "$scratch/largest.dat")
show_json=$(peak_kib $vemra show --json experiment "$scratch/largest.dat")
echo "show / show --json, largest record: $show_tree / $show_json KiB"
echo "check of 20,000 files, -j 1 / -j 8: $check_j1 / $check_j8 KiB"

windows_cycle_against_floor
print_summary
