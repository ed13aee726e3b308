#!/usr/bin/env bash
# Runs a script client of Vemra.dll under Wine's cscript: registers each
# module given in this test's prefix, writes the fixtures, and runs the
# script once from the host of each module's bitness, in the order given.
# cscript exits 0 and prints nothing when a script dies, so the script must
# print its success marker last, and no line of it may report a failure;
# each host's exit status counts as well. The harness's own marker comes
# only after every host passed.
# usage: script_client_test.sh WINE_RUN FIXTURE_WRITER SCRIPT WORK_DIR MODULE...
# MODULE is BITS=PATH: 32=.../Vemra.dll or 64=.../Vemra.dll.
set -euo pipefail
wine_run=$1 writer=$2 script=$3 work=$4
shift 4
source "$(dirname "$0")/wine_hosts.sh"

set_up_clients "$work" "$writer" "$@"

for module in "$@"; do
  bits=${module%%=*}
  echo "== $(basename "$script") from the $bits-bit cscript"
  run_script "$bits" "$script" "$work_path" "$(host_architecture "$bits")"
done
echo "VEMRA-SCRIPT-CLIENT-OK"
