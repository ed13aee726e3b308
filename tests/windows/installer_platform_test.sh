#!/usr/bin/env bash
# A package on a Windows it is not for: msiexec refuses it at the launch
# condition CONDITION, whose message holds MESSAGE, and installs nothing.
# The installer test installs the same package where it belongs.
# usage: installer_platform_test.sh WINE_RUN MSI WORK_DIR BITS CONDITION MESSAGE [WINDOWS]
# BITS is the msiexec to run (32 or 64); WINDOWS, if given, is the version
# of Windows the prefix is set to first (winecfg /v: winxp, winxp64, vista).
set -euo pipefail
wine_run=$1 msi=$2 work=$3 bits=$4 condition=$5 expected=$6 windows=${7:-}
source "$(dirname "$0")/wine_hosts.sh"
rm -rf "$work"
mkdir -p "$work"
prefix=${VEMRA_WINEPREFIX:?installer_platform_test.sh needs VEMRA_WINEPREFIX}
message=$(msiinfo export "$msi" LaunchCondition | tail -n +4 | tr -d '\r' |
  awk -F'\t' -v condition="$condition" '$1 == condition { print $2 }')
[[ $message == *"$expected"* ]] ||
  fail "$msi has no launch condition \"$condition\" whose message names \"$expected\""
if [[ -n $windows ]]; then
  wine_as "$bits" winecfg /v "$windows" || fail "winecfg /v $windows exited with $?"
fi
log=$work/msiexec.log
if wine_as "$bits" msiexec /i "$(windows_path "$msi")" /qn /l*v "$(windows_path "$log")"; then
  fail "msiexec /i $msi succeeded where its launch condition \"$condition\" is false"
fi
for folder in "Program Files" "Program Files (x86)"; do
  [[ ! -e "$prefix/drive_c/$folder/Vemra" ]] || fail "$msi left C:\\$folder\\Vemra behind"
done
# Refused by its launch condition, not by anything else (Wine's log shows
# an action that failed as "Return value 0"; it leaves the message out).
grep -a -q 'LaunchConditions\. Return value 0\.' "$log" ||
  fail "msiexec did not refuse $msi at its launch conditions: $(grep -a 'Return value' "$log" | head -n 5)"
if [[ -n $windows ]]; then
  version_nt=$(grep -a -o 'Property(S): VersionNT = [0-9]*' "$log" | grep -o '[0-9]*$' | head -n 1)
  [[ -n $version_nt && $version_nt -lt 601 ]] ||
    fail "the prefix set to $windows has VersionNT \"$version_nt\", not one before Windows 7 (601)"
  echo "the prefix set to $windows: VersionNT $version_nt"
fi
echo "refused: $message"
echo VEMRA-PLATFORM-OK
