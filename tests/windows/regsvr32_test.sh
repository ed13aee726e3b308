#!/usr/bin/env bash
# Registers Vemra.dll with regsvr32 in a fresh prefix, checks what a host
# finds, unregisters it and checks that nothing is left. Given a second
# module of the other bitness, registers the two side by side and checks
# that removing either leaves the other whole. Then the same module for the
# calling user alone (regsvr32 /n /i:user): its entries in the user's
# classes, the machine's registry as before, and after /u /n /i:user the
# user's registry as before too.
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

# export ROOT NAME: every key and value of ROOT, one record a line ("KEY" or
# "KEY<tab>VALUE"), without the adapter keys that Wine's display driver
# rewrites at the start of every process, nor the control set's
# ServiceCurrent, which Wine counts up whenever it starts its services anew
# (a slow machine's wineserver may end and start again between two exports).
exports=${VEMRA_WINEPREFIX:?regsvr32_test.sh needs VEMRA_WINEPREFIX}.exports
rm -rf "$exports"
mkdir -p "$exports"
# The user's classes and their standard folders stay as empty keys after a
# registration for the user: a fresh prefix lacks them, Windows always has
# them, and whoever else made them cannot be told from us.
user_folders='HKEY_CURRENT_USER\\Software\\Classes(\\(CLSID|Interface|TypeLib))?'
export_root() {
  wine_as "$bits" reg export "$1" "$(windows_path "$exports/$2.reg")" /y >/dev/null ||
    fail "reg export $1"
  iconv -f UTF-16LE -t UTF-8 "$exports/$2.reg" | tr -d '\r' | awk '
    /^\[/ { key = substr($0, 2, length($0) - 2); print key; next }
    /^$/ || /^Windows Registry Editor/ { next }
    { line = line $0 }
    /\\$/ { sub(/\\$/, "", line); next }
    { print key "\t" line; line = "" }' |
    grep -v -P '^HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\(Video\\|Class\\\{4D36E968-E325-11CE-BFC1-08002BE10318\}\\)' |
    grep -v -P '^HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\ServiceCurrent\t' |
    grep -v -x -E "$user_folders" | sort >"$exports/$2"
}
# same BEFORE AFTER WHAT: the two exports hold the same records.
same() {
  local changed
  changed=$(diff "$exports/$1" "$exports/$2" | grep '^[<>]' || true)
  [[ -z $changed ]] || fail "$3: $(head -n 20 <<<"$changed")"
}

# Each module on its own: in a 64-bit prefix the 32-bit one too.
for module in "${@:2}"; do
  IFS== read -r user_bits user_check user_dll <<<"$module"
  step "regsvr32 /n /i:user ($user_bits-bit): the user's classes, nothing for the machine"
  export_root HKLM machine-before
  export_root HKCU user-before
  register "$user_bits" "$user_dll" /n /i:user
  check "$user_bits" "$user_check" registered --user
  export_root HKLM machine-registered
  same machine-before machine-registered "registering for the user changed the machine's registry"
  grep -q 'Software\\Classes\\Vemra\.CdtaTranslator' "$exports/user-before" &&
    fail "the user's classes held Vemra before the registration"
  step "regsvr32 /u /n /i:user: nothing of Vemra left in the user's registry"
  register "$user_bits" "$user_dll" /u /n /i:user
  check "$user_bits" "$user_check" unregistered --user
  export_root HKCU user-after
  same user-before user-after "unregistering for the user left the user's registry changed"
done
rm -rf "$exports"
echo "regsvr32 round trip passed"
echo "VEMRA-REGSVR32-OK"
