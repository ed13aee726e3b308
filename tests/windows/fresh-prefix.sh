#!/usr/bin/env bash
# Runs a command with a fresh Wine prefix: $VEMRA_WINEPREFIX is removed first,
# so nothing registered by an earlier run can make a test pass. The prefix is
# removed again after a passing run; after a failure it stays for a look.
# usage: fresh-prefix.sh COMMAND [ARG...]
set -uo pipefail
: "${VEMRA_WINEPREFIX:?fresh-prefix.sh needs VEMRA_WINEPREFIX}"
export WINEDEBUG=${WINEDEBUG:--all}

stop_server() {
  if [[ -d "$VEMRA_WINEPREFIX" ]]; then
    WINEPREFIX=$VEMRA_WINEPREFIX wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX=$VEMRA_WINEPREFIX wineserver -w >/dev/null 2>&1 || true
  fi
}

stop_server
rm -rf "$VEMRA_WINEPREFIX" "$VEMRA_WINEPREFIX.lock"
"$@"
status=$?
if [[ $status -eq 0 ]]; then
  stop_server
  rm -rf "$VEMRA_WINEPREFIX" "$VEMRA_WINEPREFIX.lock"
fi
exit $status
