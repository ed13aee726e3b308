#!/usr/bin/env bash
# The rewriter race harness (tests/races/rewriter_race.cpp) for longer than
# CI runs it, counting what still passes: copies that mix two versions of
# the record in a translation reported as a success.
#   scripts/races.sh [SECONDS] [native|windows]   (default: 30 s, both)
# Natively on the file system of build/ and on tmpfs; under Wine through
# Vemra.dll of both bitnesses. Each writer runs SECONDS per kind of file:
#   pieces  4 KiB pieces with pauses of 1 to 10 ms (by write calls)
#   mapping the same through a shared mapping
#   slow    4 KiB pieces with pauses of 25 to 50 ms, longer than a
#           translation waits for a file to be left alone
#   record  the whole file rewritten at once, in bursts
#   after   an acquisition appending (every translation must succeed)
# Prints one line per writer, kind and place: "N of M successful
# translations torn". docs/file-handling.md gives the figures of a run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
which=${2:-all}
modes=(pieces mapping slow record after)

summary=()
run() {  # run PLACE COMMAND...: the harness, its lines of counts kept
  local place=$1 line
  shift
  while IFS= read -r line; do
    line=${line%$'\r'}
    echo "$line"
    if [[ $line == *"successful translations torn"* ]]; then summary+=("$place: $line"); fi
  done < <("$@" 2>&1 || true)
}

if [[ $which != windows ]]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j4 --target rewriter_race >/dev/null
  harness=$PWD/build/default/tests/races/rewriter_race
  tmpfs=$(mktemp -d /dev/shm/vemra-races.XXXXXX)
  disk=$(mktemp -d "$PWD/build/default/races.XXXXXX")
  trap 'rm -rf "$tmpfs" "$disk"' EXIT
  for mode in "${modes[@]}"; do
    for place in "$disk" "$tmpfs"; do
      name=$(df --output=fstype "$place" | tail -1)
      echo "==== $mode, natively on $name"
      run "$mode, native $name" "$harness" "$mode" "$place/$mode" "$seconds" 100000000 counted
    done
  done
fi

if [[ $which != native ]]; then
  mapfile -t windows_packages < scripts/windows-packages.txt
  scripts/deps.sh "${windows_packages[@]}"
  for preset in windows windows64; do
    arch=win32
    [[ $preset == windows64 ]] && arch=win64
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j4 --target rewriter_race >/dev/null
    dir=$PWD/build/$preset/races
    for mode in "${modes[@]}"; do
      echo "==== $mode, under Wine ($preset)"
      run "$mode, Wine $arch" env VEMRA_WINEPREFIX="$PWD/build/$preset/races-prefix" \
        VEMRA_WINEARCH=$arch cmake/wine-run.sh "build/$preset/bin/rewriter_race.exe" "$mode" \
        "Z:$dir/$mode" "$seconds" 100000000 counted
    done
    rm -rf "$dir"
  done
fi

echo
echo "==== torn successes"
printf '%s\n' "${summary[@]}"
