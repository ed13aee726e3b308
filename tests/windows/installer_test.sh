#!/usr/bin/env bash
# Installs the MSI package in a fresh prefix, checks what each host finds and
# translates a sample from the host of each module's bitness, removes the
# package, and compares registry exports and the prefix's files from before
# the installation with those after the removal: nothing of ours may remain.
# usage: installer_test.sh WINE_RUN MSI FIXTURE_WRITER SCRIPT WORK_DIR MODULE...
# MODULE is BITS=CHECK=FOLDER=BUILT: the module's bitness, its
# registration_check, the folder the package installs it to and the module
# file the build made. The first module is the package's own platform.
set -euo pipefail
wine_run=$1 msi=$2 writer=$3 script=$4 work=$5
shift 5
source "$(dirname "$0")/wine_hosts.sh"
package_bits=${1%%=*}
step() { printf '== %s\n' "$*"; }

step "the package registers through its own tables, not by running the module"
tables=$(msiinfo tables "$msi") || fail "msiinfo cannot read $msi"
# An export starts with three lines: column names, column types, table name.
grep -qx SelfReg <<<"$tables" && fail "$msi has a SelfReg table"
grep -q SelfReg <(msiinfo export "$msi" InstallExecuteSequence) && fail "$msi self-registers"
[[ -z $(msiinfo export "$msi" CustomAction | tail -n +4) ]] || fail "$msi runs custom actions"
grep -q 'CLSID' <(msiinfo export "$msi" Registry | tail -n +4) ||
  fail "$msi has no class registration in its Registry table"

rm -rf "$work"
mkdir -p "$work"
# Everything of the registry and of drive C: as text, one record per line:
# "KEY" for a key, "KEY<tab>VALUE" for each of its values.
prefix=${VEMRA_WINEPREFIX:?installer_test.sh needs VEMRA_WINEPREFIX}
snapshot() {
  local root
  for root in HKLM HKCU; do
    wine_as "$package_bits" reg export "$root" "$(windows_path "$work")\\$1-$root.reg" /y >/dev/null ||
      fail "reg export $root"
    iconv -f UTF-16LE -t UTF-8 "$work/$1-$root.reg" | tr -d '\r' | awk '
      /^\[/ { key = substr($0, 2, length($0) - 2); print key; next }
      /^$/ || /^Windows Registry Editor/ { next }
      { line = line $0 }
      /\\$/ { sub(/\\$/, "", line); next }
      { print key "\t" line; line = "" }'
  done | sort >"$work/$1.registry"
  (cd "$prefix/drive_c" && find . | sort) >"$work/$1.files"
}
# Each script host registers its own type library when it first starts: they
# start once before the first snapshot.
echo 'WScript.Quit 0' >"$work/start.vbs"
start_path=$(windows_path "$work/start.vbs")
for module in "$@"; do
  wine_as "${module%%=*}" cscript //nologo "$start_path" ||
    fail "the first start of the ${module%%=*}-bit cscript exited with $?"
done
snapshot before

msi_path=$(windows_path "$msi")
step "msiexec /i $msi_path /qn"
wine_as "$package_bits" msiexec /i "$msi_path" /qn || fail "msiexec /i exited with $?"
for module in "$@"; do
  IFS== read -r bits check folder built <<<"$module"
  step "the $bits-bit module is installed in $folder and registered there"
  installed=$(wine_as "$bits" winepath.exe -u "$folder\\Vemra.dll" | tr -d '\r')
  cmp "$installed" "$built" || fail "$folder\\Vemra.dll is not the module that the build made"
  [[ -s "$(dirname "$installed")/Vemra.tlb" ]] || fail "no Vemra.tlb in $folder"
  wine_as "$bits" "$check" registered "$folder\\Vemra.dll" ||
    fail "the $bits-bit registration_check finds no registration of $folder\\Vemra.dll (exit $?)"
done
IFS== read -r _ _ folder _ <<<"$1"
for document in Vemra.h README.md vemra.exe; do
  [[ -s "$(wine_as "$package_bits" winepath.exe -u "$folder\\$document" | tr -d '\r')" ]] ||
    fail "no $document in $folder"
done

# The exports see what the package wrote, or comparing them would prove nothing.
snapshot installed
grep -q 'Vemra\.CdtaTranslator' <(comm -13 "$work/before.registry" "$work/installed.registry") ||
  fail "the registry exports do not show the installed registration"

work_path=$(windows_path "$work")
"$wine_run" "$writer" "$work_path" || fail "the fixture writer exited with $?: $writer"
for module in "$@"; do
  bits=${module%%=*}
  step "$(basename "$script") from the $bits-bit cscript translates with the installed module"
  run_script "$bits" "$script" "$work_path" "$(host_architecture "$bits")"
done
rm -f "$work"/*.dat "$work"/*.expected

step "msiexec /x $msi_path /qn"
wine_as "$package_bits" msiexec /x "$msi_path" /qn || fail "msiexec /x exited with $?"
for module in "$@"; do
  IFS== read -r bits check _ _ <<<"$module"
  wine_as "$bits" "$check" unregistered ||
    fail "the $bits-bit registration_check still finds a registration after the removal (exit $?)"
done

step "nothing of ours remains: the prefix after the removal against before the installation"
snapshot after
# Records that the removal left or changed. The platform's own: Windows
# Installer keeps empty bookkeeping keys (without values) and the folder of
# its package cache; Wine's display driver rewrites its adapter keys at the
# start of every process.
left=$(comm -13 "$work/before.registry" "$work/after.registry" |
  grep -v -P '^HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\(Video\\|Class\\\{4D36E968-E325-11CE-BFC1-08002BE10318\}\\)' |
  grep -v -P '^HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer|Microsoft\\Windows\\CurrentVersion\\Installer)(\\[^\t]*)?$' ||
  true)
files=$(comm -13 "$work/before.files" "$work/after.files" | grep -vx './windows/Installer' || true)
if [[ -n $left || -n $files ]]; then
  [[ -z $left ]] || printf 'left in the registry: %s\n' "$left"
  [[ -z $files ]] || printf 'left on drive C: %s\n' "$files"
  fail "the removal of $msi left these behind"
fi
echo "install, use and removal of $(basename "$msi") passed"
echo "VEMRA-INSTALLER-OK"
