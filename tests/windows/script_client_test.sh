#!/usr/bin/env bash
# Runs a script client of Vemra.dll under Wine's cscript: registers the module
# in this test's prefix, writes the fixtures and runs the script on them.
# cscript exits 0 and prints nothing when a script dies, so the script must
# print its success marker last, and no line of it may report a failure.
# usage: script_client_test.sh WINE_RUN VEMRA_DLL FIXTURE_WRITER SCRIPT WORK_DIR
set -euo pipefail
wine_run=$1 dll=$2 writer=$3 script=$4 work=$5
windows_path() { "$wine_run" winepath.exe -w "$1" | tr -d '\r'; }

rm -rf "$work"
mkdir -p "$work"
dll_path=$(windows_path "$dll")
"$wine_run" regsvr32 /s "$dll_path" || { echo "FAIL: regsvr32 $dll_path exited with $?"; exit 1; }
work_path=$(windows_path "$work")
"$wine_run" "$writer" "$work_path"

output=$("$wine_run" cscript //nologo "$(windows_path "$script")" "$work_path" | tr -d '\r')
printf '%s\n' "$output"
if grep -q '^FAIL' <<<"$output"; then exit 1; fi
if [[ $(tail -n 1 <<<"$output") != "VEMRA-SCRIPT-OK" ]]; then
  echo "FAIL: $(basename "$script") did not reach its end (no success marker)"
  exit 1
fi
