#!/usr/bin/env bash
# Registers Vemra.dll with regsvr32 in a fresh prefix, checks what a host
# finds, unregisters it and checks that nothing is left. Given a second
# module of the other bitness, registers the two side by side and checks
# that removing either leaves the other whole.
# usage: regsvr32_test.sh WINE_RUN MODULE [OTHER_MODULE]
# MODULE is BITS=CHECK=DLL: the module's bitness (32 or 64), its
# registration_check program of the same bitness, and Vemra.dll.
set -euo pipefail
wine_run=$1
source "$(dirname "$0")/wine_hosts.sh"
IFS== read -r bits check dll <<<"$2"

step() { printf '== %s\n' "$*"; }
# check BITS PROGRAM WHAT: registration_check of BITS must find WHAT.
check() { wine_as "$1" "$2" "${@:3}" || fail "the $1-bit registration_check $3 exited with $?"; }

step "a fresh prefix knows nothing of the module"
check "$bits" "$check" unregistered
step "regsvr32 ($bits-bit) $dll"
register "$bits" "$dll"
check "$bits" "$check" registered

if [[ $# -eq 3 ]]; then
  IFS== read -r other_bits other_check other_dll <<<"$3"
  step "before the $other_bits-bit module is registered, its view holds only the shared keys"
  check "$other_bits" "$other_check" unregistered-here
  step "regsvr32 ($other_bits-bit) $other_dll beside it"
  register "$other_bits" "$other_dll"
  check "$other_bits" "$other_check" registered
  check "$bits" "$check" registered
  step "removing the $other_bits-bit module leaves the $bits-bit one whole"
  register "$other_bits" "$other_dll" /u
  check "$other_bits" "$other_check" unregistered-here
  check "$bits" "$check" registered
  step "and the other way round"
  register "$other_bits" "$other_dll"
  register "$bits" "$dll" /u
  check "$bits" "$check" unregistered-here
  check "$other_bits" "$other_check" registered
  register "$other_bits" "$other_dll" /u
  check "$other_bits" "$other_check" unregistered
else
  step "regsvr32 /u $dll"
  register "$bits" "$dll" /u
fi
check "$bits" "$check" unregistered
step "regsvr32 /u again: nothing left to remove is no failure"
register "$bits" "$dll" /u
echo "regsvr32 round trip passed"
echo "VEMRA-REGSVR32-OK"
