#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix, booting the prefix on
# first use. The prefix is $VEMRA_WINEPREFIX, or wineprefix/ in the current
# directory (ctest runs tests in the build tree).
set -euo pipefail
export WINEPREFIX=${VEMRA_WINEPREFIX:-$PWD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [[ ! -f "$WINEPREFIX/.vemra-booted" ]]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.vemra-booted"
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
