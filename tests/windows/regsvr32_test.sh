#!/usr/bin/env bash
# Registers Vemra.dll with regsvr32 in a fresh prefix, checks what a host
# finds, unregisters it and checks that nothing is left.
# usage: regsvr32_test.sh WINE_RUN REGISTRATION_CHECK VEMRA_DLL
set -euo pipefail
wine_run=$1 check=$2 dll=$3
dll_path=$("$wine_run" winepath.exe -w "$dll" | tr -d '\r')

step() { printf '== %s\n' "$*"; }
step "a fresh prefix knows nothing of the module"
"$wine_run" "$check" unregistered
step "regsvr32 $dll_path"
"$wine_run" regsvr32 /s "$dll_path" || { echo "FAIL: regsvr32 $dll_path exited with $?"; exit 1; }
"$wine_run" "$check" registered
step "regsvr32 /u $dll_path"
"$wine_run" regsvr32 /s /u "$dll_path" || { echo "FAIL: regsvr32 /u $dll_path exited with $?"; exit 1; }
"$wine_run" "$check" unregistered
step "regsvr32 /u again: nothing left to remove is no failure"
"$wine_run" regsvr32 /s /u "$dll_path" || { echo "FAIL: a second regsvr32 /u exited with $?"; exit 1; }
echo "regsvr32 round trip passed"
