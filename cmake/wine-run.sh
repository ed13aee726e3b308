#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix, booting the prefix on
# first use. The prefix is $VEMRA_WINEPREFIX, or wineprefix/ in the current
# directory (ctest runs tests in the build tree); $VEMRA_WINEARCH (win32, the
# default, or win64) is the kind of prefix to boot.
# usage: wine-run.sh [--64] PROGRAM [ARG...]
# A program file runs as what it is. A program named without its file, such
# as cscript or regsvr32, is the 32-bit one (from syswow64 in a 64-bit
# prefix) unless --64 asks for the 64-bit one, which only Wine's 64-bit
# loader starts; Debian keeps that loader in Wine's library folder.
set -euo pipefail
export WINEPREFIX=${VEMRA_WINEPREFIX:-$PWD/wineprefix}
export WINEARCH=${VEMRA_WINEARCH:-win32}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
loader=wine
if [[ ${1:-} == --64 ]]; then
  shift
  loader=${VEMRA_WINE64:-/usr/lib/wine/wine64}
  if [[ ! -x $loader ]]; then
    echo "wine-run.sh: no 64-bit Wine loader at $loader (Debian package wine64)" >&2
    exit 1
  fi
  if [[ $WINEARCH != win64 ]]; then
    echo "wine-run.sh: a 64-bit program needs a win64 prefix, not $WINEARCH" >&2
    exit 1
  fi
fi
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [[ ! -f "$WINEPREFIX/.vemra-booted-$WINEARCH" ]]; then
    # A prefix of ours of the other kind goes; any other is left alone.
    if compgen -G "$WINEPREFIX/.vemra-booted*" >/dev/null; then rm -rf "$WINEPREFIX"; fi
    if ! wineboot -i >/dev/null 2>&1; then
      echo "wine-run.sh: cannot boot a $WINEARCH prefix at $WINEPREFIX" >&2
      exit 1
    fi
    wineserver -w
    touch "$WINEPREFIX/.vemra-booted-$WINEARCH"
  fi
) 9>"$WINEPREFIX.lock"
exec "$loader" "$@"
