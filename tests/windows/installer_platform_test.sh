#!/usr/bin/env bash
# The 32-bit package in a 64-bit prefix: msiexec refuses it at the launch
# condition that names the package 64-bit Windows takes, and installs
# nothing. The installer test installs the same package in a 32-bit prefix.
# usage: installer_platform_test.sh WINE_RUN MSI WORK_DIR
set -euo pipefail
wine_run=$1 msi=$2 work=$3
source "$(dirname "$0")/wine_hosts.sh"
fail() {
  echo "FAIL: $*"
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
prefix=${VEMRA_WINEPREFIX:?installer_platform_test.sh needs VEMRA_WINEPREFIX}
message=$(msiinfo export "$msi" LaunchCondition | tail -n +4 | tr -d '\r' |
  awk -F'\t' '$1 == "Installed OR NOT VersionNT64" { print $2 }')
[[ $message == *Vemra-x64.msi* ]] || fail "$msi has no condition against 64-bit Windows that names Vemra-x64.msi"
log=$work/msiexec.log
if wine_as 64 msiexec /i "$(windows_path "$msi")" /qn /l*v "$(windows_path "$log")"; then
  fail "msiexec /i $msi succeeded on 64-bit Windows"
fi
for folder in "Program Files" "Program Files (x86)"; do
  [[ ! -e "$prefix/drive_c/$folder/Vemra" ]] || fail "$msi left C:\\$folder\\Vemra behind"
done
# Refused by its launch condition, not by anything else (Wine's log shows
# an action that failed as "Return value 0"; it leaves the message out).
grep -a -q 'LaunchConditions\. Return value 0\.' "$log" ||
  fail "msiexec did not refuse $msi at its launch conditions: $(grep -a 'Return value' "$log" | head -n 5)"
echo "refused on 64-bit Windows: $message"
echo VEMRA-PLATFORM-OK
