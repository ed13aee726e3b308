#!/usr/bin/env bash
# The file-system case table (tests/file_system_cases/cases.sh) and the
# sparse claimed-count case on every volume a lab has, each in a loop image
# made for the run and always unmounted: natively on ext4, XFS, btrfs, tmpfs,
# NTFS (ntfs-3g), exFAT (exfat-fuse) and FAT32 (fusefat); under Wine through
# Vemra.dll on FAT32 and exFAT. Rows that cannot hold on a volume are listed
# in cases.sh with the reason and reported as DIFFERS. Needs root, loop
# devices and /dev/fuse; about two minutes. CI runs the volumes where the
# table found faults (the file_system_cases_* tests).
#   scripts/volumes.sh [native|wine]...      (default: both)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
parts=("$@")
[[ ${#parts[@]} -eq 0 ]] && parts=(native wine)
work=$PWD/build/volumes
cases=$PWD/tests/file_system_cases/cases.sh
volume=$PWD/tests/file_system_cases/volume.sh
huge_count=$PWD/tests/file_system_cases/huge_count.sh
marker=$PWD/tests/harness/run_to_marker.sh
failed=()

run() {
  local name=$1
  shift
  echo "==== $name"
  if "$@" >"$work/$name.log" 2>&1; then
    local rows
    rows=$(grep '^DIFFERS' "$work/$name.log" |
      sed -E 's/^DIFFERS on [^:]*: ([^ ]+) \([a-z]+\): .* \(([^()]*)\)$/\1: \2/' | sort -u)
    echo "passed; rows that differ here: $(grep -c . <<<"$rows")"
    [[ -z $rows ]] || sed 's/^/  /' <<<"$rows"
  else
    grep -E '^FAIL' "$work/$name.log" | head -n 20
    failed+=("$name")
  fi
}

mkdir -p "$work"
for part in "${parts[@]}"; do
  case $part in
    native)
      mapfile -t packages < scripts/native-packages.txt
      scripts/deps.sh "${packages[@]}"
      cmake --preset default >/dev/null && cmake --build --preset default -j4 --target case_driver >/dev/null ||
        exit 1
      driver=$PWD/build/default/tests/case_driver
      for kind in ext4 xfs btrfs tmpfs ntfs exfat fat32; do
        run "native-$kind" "$volume" "$kind" "$work/native-$kind" 300 \
          "$marker" VEMRA-FILE-SYSTEM-CASES-OK "$cases" native "$driver" "$PWD/examples" @VOLUME@
        # 2^24 empty texts claimed by a sparse 32 MiB file: the copy keeps its
        # holes. fusefat cannot lengthen a file by truncating it.
        [[ $kind == fat32 ]] && continue
        run "native-$kind-claimed-count" "$volume" "$kind" "$work/native-$kind-claimed" 120 \
          "$marker" VEMRA-HUGE-COUNT-OK "$huge_count" native "$driver" @VOLUME@/claimed 24
      done
      ;;
    wine)
      mapfile -t packages < scripts/windows-packages.txt
      scripts/deps.sh "${packages[@]}"
      cmake --preset windows >/dev/null && cmake --build --preset windows -j4 --target case_driver >/dev/null ||
        exit 1
      for kind in fat32 exfat; do
        VEMRA_WINEPREFIX=$work/prefix-$kind VEMRA_WINEARCH=win32 \
          run "wine-$kind" "$volume" "$kind" "$work/wine-$kind" 600 \
          "$marker" VEMRA-FILE-SYSTEM-CASES-OK tests/windows/fresh-prefix.sh "$cases" wine \
          "$PWD/build/windows/bin/case_driver.exe" "$PWD/examples" @VOLUME@ "$PWD/cmake/wine-run.sh"
      done
      ;;
    *)
      echo "usage: scripts/volumes.sh [native|wine]..."
      exit 2
      ;;
  esac
done
if [[ ${#failed[@]} -ne 0 ]]; then
  echo "FAILED: ${failed[*]} (logs in $work)"
  exit 1
fi
echo "VEMRA-VOLUMES-OK"
