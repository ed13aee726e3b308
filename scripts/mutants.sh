#!/usr/bin/env bash
# A mutation run: each mutant (a plausible fault written by hand) is put into
# a clean tree of the commit given, built incrementally and run against the
# tests of its folder; a mutant that no test notices is a gap, unless its
# line in the data says why it cannot change what the code does. Not part of
# CI: it takes about half a minute a mutant.
#
# usage: scripts/mutants.sh [--at REV] [--only ID[,ID...]] [FOLDER...]
#   FOLDER: records translator platform tools component (default: all; the
#   mutants of platform/win32* and component/ run only with
#   VEMRA_MUTANTS_WINDOWS=1, in a 32-bit build under Wine).
#   VEMRA_MUTANTS_JOBS: build and test jobs (4).
# The mutants are scripts/mutants/FOLDER.txt, one a line, tab-separated:
#   ID  FILE  ORIGINAL  REPLACEMENT  [equivalent: WHY | survives: WHY]
# An equivalent mutant cannot change what the code does and is not run; a
# note "survives:" says why no test reaches a mutant that is still run.
# ORIGINAL must occur exactly once in FILE (it is found by its text, so a
# file that moved needs only its path changed here). "\n" in ORIGINAL or
# REPLACEMENT stands for a line break, "\t" for a tab.
# Results go to build/mutants/results.tsv (VEMRA_MUTANTS_WORK chooses another
# folder) and a summary per folder to the standard output.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
data=$here/scripts/mutants
at=HEAD only="" folders=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --at) at=$2; shift 2 ;;
    --only) only=",$2,"; shift 2 ;;
    *) folders+=("$1"); shift ;;
  esac
done
if [[ ${#folders[@]} -eq 0 ]]; then
  folders=(records translator platform tools component)
fi
work=${VEMRA_MUTANTS_WORK:-$here/build/mutants}
jobs=${VEMRA_MUTANTS_JOBS:-4}
tree=$work/tree
results=$work/results.tsv
mkdir -p "$work"
at=$(git -C "$here" rev-parse --verify "$at^{commit}") || exit 1
# A scratch worktree of the commit, reset before every mutant.
if [[ ! -d $tree ]]; then
  git -C "$here" worktree add --detach "$tree" "$at" >/dev/null || exit 1
else
  git -C "$tree" checkout -q --detach "$at" && git -C "$tree" reset -q --hard
fi
native=$work/native windows=$work/windows
cmake -S "$tree" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/configure.log" 2>&1 ||
  { echo "FAIL: the clean tree does not configure: $work/configure.log"; exit 1; }
cmake --build "$native" -j"$jobs" >"$work/build.log" 2>&1 ||
  { echo "FAIL: the clean tree does not build: $work/build.log"; exit 1; }

# The suites of each folder: natively everything but the installer and the
# 2^27 case (minutes each) and the negative controls (they test the tests).
native_tests() {
  (cd "$native" && timeout 240 ctest -j"$jobs" --timeout "${VEMRA_MUTANT_TIMEOUT:-60}" --stop-on-failure \
    -E 'install|^huge_count$|_negative' --output-on-failure >"$work/test.log" 2>&1)
}
windows_tests() {
  (cd "$windows" && timeout 600 ctest -j"$jobs" --timeout 120 --stop-on-failure \
    -R 'regsvr32$|^installer$|com_client|file_system_cases|^win32_file_system$|FileSystemContract|TranslatorTest|FaultInjection|module_check' \
    >"$work/test.log" 2>&1)
}
# The 32-bit Windows build, made once and only when asked for.
windows_ready() {
  [[ ${VEMRA_MUTANTS_WINDOWS:-0} == 1 ]] || return 1
  [[ -f $windows/.built ]] && return 0
  cmake -S "$tree" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/mingw.cmake" \
    -DVEMRA_MINGW_ARCH=i686 -DCMAKE_BUILD_TYPE=Release >>"$work/configure.log" 2>&1 &&
    cmake --build "$windows" -j"$jobs" >>"$work/build.log" 2>&1 && touch "$windows/.built"
}
first_failure() {
  grep -m1 -E '\*\*\*Failed|\*\*\*Timeout|Exception|FAIL' "$work/test.log" |
    sed 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: //; s/ *\.\.\.*/ /' | tr '\t' ' ' | cut -c1-120
}
apply() {  # FILE ORIGINAL REPLACEMENT: exactly one occurrence, or nothing changes
  python3 - "$tree/$1" "$2" "$3" <<'PY'
import sys
path, old, new = sys.argv[1], *(a.replace("\\n", "\n").replace("\\t", "\t") for a in sys.argv[2:])
text = open(path, encoding="utf-8").read()
n = text.count(old)
if n != 1:
    print(f"{n} occurrences", end="")
    sys.exit(1)
open(path, "w", encoding="utf-8").write(text.replace(old, new))
PY
}

printf 'id\tfolder\toutcome\tdetail\n' >"$results"
declare -A written killed survived equivalent stillborn notrun
started=$(date +%s)
for folder in "${folders[@]}"; do
  list=$data/$folder.txt
  [[ -f $list ]] || continue
  while IFS=$'\t' read -r -u 3 id file original replacement note; do
    [[ -z $id || $id == \#* ]] && continue
    [[ -n $only && $only != *",$id,"* ]] && continue
    written[$folder]=$((${written[$folder]:-0} + 1))
    if [[ $note == equivalent:* ]]; then
      equivalent[$folder]=$((${equivalent[$folder]:-0} + 1))
      printf '%s\t%s\tequivalent\t%s\n' "$id" "$folder" "${note#equivalent: }" >>"$results"
      continue
    fi
    # A restore that failed (a full disk) must not carry one mutant into the next.
    git -C "$tree" diff --quiet || git -C "$tree" checkout -q -- . ||
      { echo "FAIL: cannot restore the clean tree $tree"; exit 1; }
    if ! why=$(apply "$file" "$original" "$replacement"); then
      echo "FAIL: mutant $id: $file: the original snippet has $why"
      printf '%s\t%s\tbroken\t%s\n' "$id" "$folder" "$why" >>"$results"
      continue
    fi
    outcome=survived detail=""
    build=$native
    case $file in platform/win32* | component/*) build=$windows ;; esac
    if [[ $build == "$windows" ]] && ! windows_ready; then
      git -C "$tree" checkout -q -- "$file"
      notrun[$folder]=$((${notrun[$folder]:-0} + 1))
      printf '%s\t%s\tnot run\tWindows mutants run with VEMRA_MUTANTS_WINDOWS=1\n' "$id" "$folder" >>"$results"
      continue
    fi
    if ! cmake --build "$build" -j"$jobs" >"$work/mutant-build.log" 2>&1; then
      # A step of the build that runs what was built (the manual page from
      # --help) can notice the fault as a test would.
      if grep -qE ': (fatal )?error: |undefined reference' "$work/mutant-build.log"; then
        outcome=stillborn detail="does not compile"
      else
        outcome=killed detail="the build: $(grep -m1 -vE '^\[|make(\[[0-9]+\])?: |^ *(Building|Linking)' \
          "$work/mutant-build.log" | tr '\t' ' ' | cut -c1-110)"
      fi
    elif { [[ $build == "$native" ]] && ! native_tests; } ||
      { [[ $build == "$windows" ]] && ! windows_tests; }; then
      outcome=killed detail=$(first_failure)
    fi
    git -C "$tree" checkout -q -- "$file"
    case $outcome in
      killed) killed[$folder]=$((${killed[$folder]:-0} + 1)) ;;
      survived) survived[$folder]=$((${survived[$folder]:-0} + 1)) ;;
      stillborn) stillborn[$folder]=$((${stillborn[$folder]:-0} + 1)) ;;
    esac
    printf '%s\t%s\t%s\t%s\n' "$id" "$folder" "$outcome" "$detail" >>"$results"
    echo "$id ($folder): $outcome ${detail:+— $detail}"
  done 3<"$list"
done
# Rebuild the clean tree, so that the next run starts from it.
cmake --build "$native" -j"$jobs" >/dev/null 2>&1
echo
printf '%-12s %8s %11s %7s %9s %10s %8s\n' folder written equivalent killed surviving stillborn "not run"
for folder in "${folders[@]}"; do
  printf '%-12s %8d %11d %7d %9d %10d %8d\n' "$folder" "${written[$folder]:-0}" \
    "${equivalent[$folder]:-0}" "${killed[$folder]:-0}" "${survived[$folder]:-0}" \
    "${stillborn[$folder]:-0}" "${notrun[$folder]:-0}"
done
echo "$(($(date +%s) - started)) s; results in $results"
