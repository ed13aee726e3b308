#!/usr/bin/env bash
# An environment file whose Units array claims 2^N empty texts, as a sparse
# file of 2^(N+1) bytes that takes a few KiB on disk. The record decodes (the
# file does hold that many empty texts) and re-basing refuses the count, so
# the outcome is ZeroIndexesError with the complete copy left beside the
# source, whatever the file's size: never an allocation failure.
# A case without the disk space for its copy fails, unless VEMRA_ALLOW_SKIP=1
# lets it be skipped.
# usage: huge_count.sh native DRIVER WORK EXPONENT...
#        huge_count.sh wine   DRIVER WORK EXPONENT... -- WINE_RUN
set -uo pipefail
mode=$1 driver=$2 work=$3
shift 3
exponents=()
while [[ $# -gt 0 && $1 != -- ]]; do exponents+=("$1"); shift; done
wine_run=${2:-}
failures=0
if [[ ${#exponents[@]} -eq 0 ]]; then
  echo "FAIL: no exponent given: nothing would be tried"
  exit 1
fi
for exponent in "${exponents[@]}"; do
  if [[ ! $exponent =~ ^[0-9]+$ ]] || ((exponent < 1 || exponent > 31)); then
    echo "FAIL: the exponent $exponent is not a count of 2^1 to 2^31 texts"
    exit 1
  fi
done

os_path() {
  if [[ $mode == native ]]; then printf '%s' "$1"; else printf 'Z:%s' "${1//\//\\}"; fi
}
drive() {
  local status=0
  if [[ $mode == native ]]; then "$driver" environment "$@" || status=$?; else
    "$wine_run" "$driver" environment "$@" | tr -d '\r' || status=$?
  fi
  [[ $status -eq 0 ]] || echo "the driver exited with $status"
}

rm -rf "$work"
mkdir -p "$work"
for exponent in "${exponents[@]}"; do
  count=$((1 << exponent))
  size=$((12 + 10 + 10 + 2 * count + 2))
  # A 1 GiB case needs room for its copy, which is not sparse under Wine.
  free=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if [[ ! $free =~ ^[0-9]+$ ]]; then
    echo "FAIL: 2^$exponent texts: df gives no free space for $work"
    failures=$((failures + 1))
    continue
  fi
  if ((free < 3 * size / 1024)); then
    if [[ ${VEMRA_ALLOW_SKIP:-0} == 1 ]]; then
      echo "SKIPPED (VEMRA_ALLOW_SKIP=1): 2^$exponent texts, too little free space for a $((size >> 20)) MiB copy"
    else
      echo "FAIL: 2^$exponent texts: too little free space in $work for a $((size >> 20)) MiB copy ($free KiB free); VEMRA_ALLOW_SKIP=1 would skip it"
      failures=$((failures + 1))
    fi
    continue
  fi
  source=$work/units-$exponent.dat
  {
    printf '\0\0\0\0\0\0\0\0\0\0\0\0'      # Name, DateTime, Comments
    printf '\1\0\0\0\0\0\0\0\0\0'          # Label: one empty dimension from 0
    printf '\1\0'                          # Units: one dimension
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((count & 255)) $((count >> 8 & 255)) \
      $((count >> 16 & 255)) $((count >> 24 & 255)))"
    printf '\0\0\0\0'                      # from 0
  } >"$source"
  truncate -s "$size" "$source"            # the texts and UpperBound: zeros
  out=$(drive translate "$(os_path "$source")")
  echo "2^$exponent texts, $((size >> 20)) MiB: $out"
  if [[ $out != "translate no 203 "* || $out != *"Overflow"* || $out == *"the driver exited"* ]]; then
    echo "FAIL: 2^$exponent texts did not end in ZeroIndexesError: $out"
    failures=$((failures + 1))
  elif ! cmp -s "$source" "$work/units-$exponent.mtmp"; then
    echo "FAIL: 2^$exponent texts: the copy left beside the source is not equal to it"
    failures=$((failures + 1))
  elif [[ $mode == native ]]; then
    # The record covers the whole file, holes and all: they stay holes.
    source_blocks=$(stat -c %b "$source") copy_blocks=$(stat -c %b "$work/units-$exponent.mtmp")
    if ((copy_blocks * 512 > source_blocks * 512 + (64 << 10))); then
      echo "FAIL: 2^$exponent texts: the copy takes $((copy_blocks / 2)) KiB on disk, the source $((source_blocks / 2)) KiB"
      failures=$((failures + 1))
    fi
  fi
  rm -f "$source" "$work/units-$exponent.mtmp"
done
if [[ $failures -ne 0 ]]; then
  echo "$failures huge count case(s) failed"
  exit 1
fi
echo "VEMRA-HUGE-COUNT-OK"
