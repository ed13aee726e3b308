#!/usr/bin/env bash
# A stand-in for cmake/wine-run.sh in the negative controls of the Windows
# harnesses: it starts no Wine. Every host answers as a working one would in
# the few words the harnesses look at (winepath converts, cscript prints the
# script's success marker, reg export writes an empty export, anything else
# exits 0), except the one run that VEMRA_STAND_IN_FAIL names: a glob matched
# against "BITS PROGRAM ARG...", PROGRAM without its folder. That run exits
# with VEMRA_STAND_IN_STATUS (default 1), or with 0 and no output when it is
# 0, as Wine's cscript does when a script dies.
# usage: stand_in_wine_run.sh [--64] PROGRAM [ARG...]
set -uo pipefail
bits=32
if [[ ${1:-} == --64 ]]; then
  bits=64
  shift
fi
program=$(basename "${1//\\//}")
shift
if [[ -n ${VEMRA_STAND_IN_FAIL:-} && "$bits $program $*" == $VEMRA_STAND_IN_FAIL ]]; then
  status=${VEMRA_STAND_IN_STATUS:-1}
  [[ $status -eq 0 ]] || echo "stand-in: $bits-bit $program exits with $status" >&2
  exit "$status"
fi
unix_path() {
  local path=${1//\\//}
  if [[ $path == [Zz]:* ]]; then printf '%s\n' "${path:2}"; else
    printf '%s/drive_c/%s\n' "${VEMRA_WINEPREFIX:-/nonexistent}" "${path:3}"
  fi
}
case $program in
  winepath.exe)
    if [[ $1 == -w ]]; then printf 'Z:%s\r\n' "${2//\//\\}"; else unix_path "$2"; fi ;;
  cscript) printf 'VEMRA-SCRIPT-OK\r\n' ;;
  reg)
    if [[ $1 == export ]]; then
      printf 'Windows Registry Editor Version 5.00\r\n\r\n' | iconv -t UTF-16LE >"$(unix_path "$3")"
    fi ;;
esac
exit 0
