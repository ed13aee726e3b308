#!/usr/bin/env bash
# The MSI package of this build and an older version of it: their tables,
# then in a fresh prefix the older version installed, the upgrade to this
# one (one product left, its files in place, the registration whole, a
# sample translated from the host of each module's bitness), the older one
# refused, and the removal, after which registry exports and the prefix's
# files are those from before the first installation: nothing of ours remains.
# usage: installer_test.sh WINE_RUN MSI VERSION OLDER_MSI OLDER_VERSION AGAIN_MSI README
#                          VEMRA_EXE FIXTURE_WRITER SCRIPT WORK_DIR MODULE...
# AGAIN_MSI is MSI built a second time. MODULE is BITS=CHECK=FOLDER=BUILT:
# the module's bitness, its registration_check, the folder the package
# installs it to and the module file the build made. The first module is the
# package's own platform.
set -euo pipefail
shopt -s extglob
wine_run=$1 msi=$2 version=$3 older_msi=$4 older_version=$5 again_msi=$6 readme=$7 tool=$8
writer=$9 script=${10} work=${11}
shift 11
source "$(dirname "$0")/wine_hosts.sh"
package_bits=${1%%=*}
step() { printf '== %s\n' "$*"; }
# table MSI TABLE: its rows, without the three heading lines of an export.
table() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; }
property() { table "$1" Property | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }

step "the packages register through their own tables, not by running the module"
for package in "$msi" "$older_msi"; do
  tables=$(msiinfo tables "$package") || fail "msiinfo cannot read $package"
  grep -qx SelfReg <<<"$tables" && fail "$package has a SelfReg table"
  grep -q SelfReg <(table "$package" InstallExecuteSequence) && fail "$package self-registers"
  # Only type 51 actions, which set a property (the Add/Remove Programs entry).
  code=$(table "$package" CustomAction | awk -F'\t' '$2 % 64 != 51 { print $1 }')
  [[ -z $code ]] || fail "$package runs custom actions: $code"
  grep -q 'CLSID' <(table "$package" Registry) ||
    fail "$package has no class registration in its Registry table"
done

step "vemra.exe where a command prompt finds it: App Paths and the end of the system PATH, with the tool"
app_paths='Software\Microsoft\Windows\CurrentVersion\App Paths\vemra.exe'
registry=$(table "$msi" Registry)
tool_folder=$(table "$msi" Component | awk -F'\t' '$1 == "Tool" { print $3 }')
for row in $'\t[#Tool]' $'Path\t['"$tool_folder"']'; do
  grep -qxP "[^\t]*\t2\t\\Q$app_paths\\E\t\\Q$row\\E\tTool" <<<"$registry" ||
    fail "$msi: no App Paths value \"${row%%$'\t'*}\" = \"${row#*$'\t'}\" with the tool: $(grep -F 'App Paths' <<<"$registry")"
done
[[ $(table "$msi" Environment) == $'ToolFolderOnPath\t=-*PATH\t[~];['"$tool_folder"$']\tTool' ]] ||
  fail "$msi: the Environment table holds \"$(table "$msi" Environment)\", not the tool's folder at the end of PATH"
for action in WriteEnvironmentStrings RemoveEnvironmentStrings; do
  grep -q "^$action"$'\t' <(table "$msi" InstallExecuteSequence) || fail "$msi does not run $action"
done

step "versions and codes: ProductCode from the UpgradeCode and the version, package code from the contents"
upgrade_code=$(property "$msi" UpgradeCode)
[[ $upgrade_code == "$(property "$older_msi" UpgradeCode)" ]] ||
  fail "$older_msi has another UpgradeCode than $msi"
for pair in "$msi=$version" "$older_msi=$older_version"; do
  package=${pair%=*} expected=${pair##*=}
  [[ $(property "$package" ProductVersion) == "$expected" ]] ||
    fail "$package: ProductVersion $(property "$package" ProductVersion), expected $expected"
  name_based=$(python3 -c 'import sys, uuid
print("{%s}" % str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' "$upgrade_code" "$expected")
  [[ $(property "$package" ProductCode) == "$name_based" ]] ||
    fail "$package: ProductCode $(property "$package" ProductCode), expected $name_based"
  [[ $(property "$package" ARPNOMODIFY) == 1 ]] || fail "$package offers Modify (ARPNOMODIFY)"
  [[ $(property "$package" ProductName) == Vemra ]] || fail "$package: ProductName is not Vemra"
done
[[ $(property "$msi" ProductCode) != "$(property "$older_msi" ProductCode)" ]] ||
  fail "$msi and $older_msi have one ProductCode"
if msiinfo streams "$msi" | grep -q 'DigitalSignature'; then
  # A signature holds its signing time: a signed build's package is compared
  # by its tables here, by bytes only unsigned (scripts/reproducibility.sh).
  for name in $(msiinfo tables "$msi"); do
    [[ $(table "$msi" "$name") == "$(table "$again_msi" "$name")" ]] ||
      fail "$msi built twice from the same files differs in table $name"
  done
else
  cmp "$msi" "$again_msi" || fail "$msi built twice from the same files differs"
fi
summary_code=$(msiinfo suminfo "$msi" | sed -n 's/^Revision number (UUID): //p')
[[ $summary_code =~ ^\{[0-9A-F-]{36}\}$ && $summary_code != "{00000000-0000-0000-0000-000000000000}" ]] ||
  fail "$msi: package code \"$summary_code\""
[[ $summary_code != "$(msiinfo suminfo "$older_msi" | sed -n 's/^Revision number (UUID): //p')" ]] ||
  fail "$msi and $older_msi have one package code"
# The major upgrade: older versions are found and removed, newer ones
# detected and refused.
upgrades=$(table "$msi" Upgrade)
grep -qxP "\\Q$upgrade_code\\E\t\t\\Q$version\\E\t\t1\t\tWIX_UPGRADE_DETECTED" <<<"$upgrades" ||
  fail "$msi: no Upgrade row that finds older versions: $upgrades"
grep -qxP "\\Q$upgrade_code\\E\t\\Q$version\\E\t\t\t2\t\tWIX_DOWNGRADE_DETECTED" <<<"$upgrades" ||
  fail "$msi: no Upgrade row that detects newer versions: $upgrades"
grep -q RemoveExistingProducts <(table "$msi" InstallExecuteSequence) ||
  fail "$msi does not remove the older version"
grep -q '^NOT WIX_DOWNGRADE_DETECTED' <(table "$msi" LaunchCondition) ||
  fail "$msi does not refuse a downgrade"

step "a running host is never closed and the computer never restarted; Windows 7 or later"
for package in "$msi" "$older_msi"; do
  for pair in MSIRESTARTMANAGERCONTROL=Disable REBOOT=ReallySuppress; do
    [[ $(property "$package" "${pair%%=*}") == "${pair#*=}" ]] ||
      fail "$package: property ${pair%%=*} is \"$(property "$package" "${pair%%=*}")\", expected \"${pair#*=}\""
  done
  grep -qxF $'Installed OR VersionNT >= 601\t'"$(basename "$package") needs Windows 7 or later." \
    <(table "$package" LaunchCondition) ||
    fail "$package: no launch condition for Windows 7 or later: $(table "$package" LaunchCondition)"
  for sequence in InstallExecuteSequence InstallUISequence; do
    grep -q $'^LaunchConditions\t' <(table "$package" "$sequence") ||
      fail "$package: $sequence does not run LaunchConditions"
  done
done
step "docs/deployment.md lists this version's ProductCode"
deployment=$(dirname "$readme")/docs/deployment.md
grep -qF "| $(basename "$msi") | $version | $(property "$msi" ProductCode) |" "$deployment" ||
  fail "$deployment does not list $(basename "$msi") $version with ProductCode $(property "$msi" ProductCode)"

step "File.Version of every versioned file; each module and program is its own component, keyed by itself"
files=$(table "$msi" File)
tool_version=$(python3 -c 'import sys; print(sys.argv[1] + ".0")' "$version")
# Empty columns as "-": read would run neighbouring tabs together.
while read -r file component file_version language; do
  [[ $file_version == - ]] && file_version=""
  [[ $language == - ]] && language=
  case $file in
    Module_*) expected=1.1.0.0 ;;
    Tool) expected=$tool_version ;;
    *) expected="" ;;
  esac
  [[ $file_version == "$expected" ]] || fail "$msi: File $file has Version \"$file_version\", expected \"$expected\""
  [[ -z $expected || $language == 1033 ]] || fail "$msi: File $file has Language \"$language\""
  [[ -z $expected ]] || ! grep -q "^$file"$'\t' <(table "$msi" MsiFileHash) ||
    fail "$msi: the versioned file $file has a file hash"
  if [[ $file == Module_* || $file == Tool ]]; then
    key=$(table "$msi" Component | awk -F'\t' -v c="$component" '$1 == c { print $6 }')
    [[ $component == "$file" && $key == "$file" ]] ||
      fail "$msi: $file is in component $component with key path $key"
  fi
done < <(awk -F'\t' '{ print $1, $2, ($5 == "" ? "-" : $5), ($6 == "" ? "-" : $6) }' <<<"$files")
grep -q $'^Tool\t' <<<"$files" || fail "$msi has no vemra.exe"
# Component GUIDs stay from version to version.
[[ $(table "$msi" Component) == "$(table "$older_msi" Component)" ]] ||
  fail "the Component tables of $msi and $older_msi differ"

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
# The products in Add/Remove Programs named Vemra, as "CODE<tab>VERSION".
uninstall='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\'
products() {
  awk -F'\t' -v root="$uninstall" '
    index($1, root) == 1 && $2 == "\"DisplayName\"=\"Vemra\"" { print substr($1, length(root) + 1) }' \
    "$work/$1.registry" | sort -u | while read -r code; do
    printf '%s\t%s\n' "$code" "$(arp_value "$1" "$code" DisplayVersion)"
  done
}
arp_value() {
  awk -F'\t' -v key="$uninstall$2" -v name="\"$3\"=" '
    $1 == key && index($2, name) == 1 { print substr($2, length(name) + 1) }' "$work/$1.registry" |
    sed 's/^"\(.*\)"$/\1/; s/\\\\/\\/g'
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
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() {
  wine_as "$package_bits" reg query "$environment" /v PATH | tr -d '\r' |
    sed -n 's/^ *PATH  *REG_[A-Z_]*  *//p'
}
path_before=$(system_path)

installed_path() { wine_as "$package_bits" winepath.exe -u "$1" | tr -d '\r'; }
IFS== read -r _ _ own_folder _ <<<"$1"
older_path=$(windows_path "$older_msi")
step "msiexec /i $older_path /qn (version $older_version)"
wine_as "$package_bits" msiexec /i "$older_path" /qn || fail "msiexec /i of $older_version exited with $?"
snapshot older
[[ $(products older) == "$(property "$older_msi" ProductCode)"$'\t'"$older_version" ]] ||
  fail "after installing $older_version, Add/Remove Programs holds: $(products older)"
cmp -s "$(installed_path "$own_folder\\README.md")" "$readme" &&
  fail "the older package's README is this build's: the upgrade could not show replaced files"
step "a command prompt finds vemra.exe: cmd /c vemra --version"
# cmd in a process of its own, which reads the system PATH anew; the older
# package holds this build's vemra.exe.
found=$(wine_as "$package_bits" cmd /c vemra --version | tr -d '\r') || true
[[ $found == "vemra $version" ]] ||
  fail "cmd /c vemra --version answered \"$found\" after installing $older_version"

msi_path=$(windows_path "$msi")
# As docs/deployment.md says to upgrade: silent, never restarting, logged.
# No host holds the module, so nothing waits for a restart: exit code 0.
step "msiexec /i $msi_path /qn /norestart /l*v (version $version, over $older_version)"
wine_as "$package_bits" msiexec /i "$msi_path" /qn /norestart /l*v "$(windows_path "$work/upgrade.log")" ||
  fail "msiexec /i exited with $?"
grep -a -q 'Property(S): MSIRESTARTMANAGERCONTROL = Disable' "$work/upgrade.log" ||
  fail "the upgrade's log does not show MSIRESTARTMANAGERCONTROL = Disable"
for module in "$@"; do
  IFS== read -r bits check folder built <<<"$module"
  step "the $bits-bit module is installed in $folder and registered there"
  installed=$(wine_as "$bits" winepath.exe -u "$folder\\Vemra.dll" | tr -d '\r')
  cmp "$installed" "$built" || fail "$folder\\Vemra.dll is not the module that the build made"
  [[ -s "$(dirname "$installed")/Vemra.tlb" ]] || fail "no Vemra.tlb in $folder"
  grep -q "processorArchitecture=\"$([[ $bits == 64 ]] && echo amd64 || echo x86)\"" \
    "$(dirname "$installed")/Vemra.manifest" || fail "no Vemra.manifest of the $bits-bit module in $folder"
  wine_as "$bits" "$check" registered "$folder\\Vemra.dll" ||
    fail "the $bits-bit registration_check finds no registration of $folder\\Vemra.dll (exit $?)"
done
[[ -s "$(installed_path "$own_folder\\Vemra.h")" ]] || fail "no Vemra.h in $own_folder"
cmp "$(installed_path "$own_folder\\README.md")" "$readme" ||
  fail "$own_folder\\README.md is not this version's"
cmp "$(installed_path "$own_folder\\vemra.exe")" "$tool" || fail "$own_folder\\vemra.exe is not the build's"
[[ $("$wine_run" "$(installed_path "$own_folder\\vemra.exe")" --version | tr -d '\r') == "vemra $version" ]] ||
  fail "the installed vemra.exe does not say it is version $version"

step "vemra.exe on PATH once, and in App Paths"
path_value=$(system_path)
[[ ${path_value,,} == *";${own_folder,,}\\" && ${path_value,,} != *"${own_folder,,}\\;"* ]] ||
  fail "the system PATH does not end with $own_folder\\, once: $path_value"
app_paths_key="HKLM\\$app_paths"
entry=$(wine_as "$package_bits" reg query "$app_paths_key" | tr -d '\r') ||
  fail "no App Paths entry $app_paths_key"
grep -qiF "REG_SZ    $own_folder\\vemra.exe" <<<"$entry" ||
  fail "the App Paths entry does not name $own_folder\\vemra.exe: $entry"
grep -qiP "^\s*Path\s+REG_SZ\s+\\Q$own_folder\\\\E$" <<<"$entry" ||
  fail "the App Paths entry does not give the folder $own_folder\\: $entry"

# The exports see what the package wrote, or comparing them would prove nothing.
snapshot installed
grep -q 'Vemra\.CdtaTranslator' <(comm -13 "$work/before.registry" "$work/installed.registry") ||
  fail "the registry exports do not show the installed registration"
product_code=$(property "$msi" ProductCode)
step "one product in Add/Remove Programs: $product_code $version"
[[ $(products installed) == "$product_code"$'\t'"$version" ]] ||
  fail "after the upgrade, Add/Remove Programs holds: $(products installed)"
for pair in "NoModify=dword:00000001" "InstallLocation=$own_folder\\" "HelpLink=$own_folder\\README.md" \
  "ReadMe=$own_folder\\README.md"; do
  name=${pair%%=*} expected=${pair#*=}
  value=$(arp_value installed "$product_code" "$name")
  if [[ $name == NoModify ]]; then
    value=$(awk -F'\t' -v key="$uninstall$product_code" '$1 == key && $2 ~ /^"NoModify"=/ { sub(/^"NoModify"=/, "", $2); print $2 }' "$work/installed.registry")
  fi
  [[ ${value,,} == "${expected,,}" ]] || fail "Add/Remove Programs: $name is \"$value\", expected \"$expected\""
done

work_path=$(windows_path "$work")
"$wine_run" "$writer" "$work_path" || fail "the fixture writer exited with $?: $writer"
for module in "$@"; do
  bits=${module%%=*}
  step "$(basename "$script") from the $bits-bit cscript translates with the installed module"
  run_script "$bits" "$script" "$work_path" "$(host_architecture "$bits")"
done
rm -f "$work"/*.dat "$work"/*.expected

step "msiexec /i $older_path /qn again: a downgrade, refused"
if wine_as "$package_bits" msiexec /i "$older_path" /qn; then
  fail "msiexec /i of the older $older_version over $version succeeded"
fi
snapshot refused
[[ $(products refused) == "$product_code"$'\t'"$version" ]] ||
  fail "after the refused downgrade, Add/Remove Programs holds: $(products refused)"
for module in "$@"; do
  IFS== read -r bits check folder _ <<<"$module"
  wine_as "$bits" "$check" registered "$folder\\Vemra.dll"
done

step "msiexec /x $msi_path /qn"
wine_as "$package_bits" msiexec /x "$msi_path" /qn || fail "msiexec /x exited with $?"
for module in "$@"; do
  IFS== read -r bits check _ _ <<<"$module"
  wine_as "$bits" "$check" unregistered ||
    fail "the $bits-bit registration_check still finds a registration after the removal (exit $?)"
done

step "vemra.exe is no longer found: neither on PATH nor in App Paths"
if wine_as "$package_bits" reg query "$app_paths_key" >/dev/null 2>&1; then
  fail "the App Paths entry $app_paths_key is still there after the removal"
fi
# Wine's msi takes the folder out but leaves its separator, once for each
# removal (the upgrade is one): the PATH is the one from before up to those.
path_value=$(system_path)
[[ ${path_value%%+(;)} == "${path_before%%+(;)}" ]] ||
  fail "the system PATH after the removal is \"$path_value\", before the installations \"$path_before\""

step "nothing of ours remains: the prefix after the removal against before the installations"
snapshot after
# Records that the removal left or changed. The platform's own: Windows
# Installer keeps empty bookkeeping keys (without values) and the folder of
# its package cache; Wine's display driver rewrites its adapter keys at the
# start of every process. PATH was compared above.
left=$(comm -13 "$work/before.registry" "$work/after.registry" |
  grep -v -P '^HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\(Video\\|Class\\\{4D36E968-E325-11CE-BFC1-08002BE10318\}\\)' |
  grep -v -P '^HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer|Microsoft\\Windows\\CurrentVersion\\Installer)(\\[^\t]*)?$' |
  grep -v -i -P '^HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager\\Environment\t"PATH"=' ||
  true)
files=$(comm -13 "$work/before.files" "$work/after.files" | grep -vx './windows/Installer' || true)
if [[ -n $left || -n $files ]]; then
  [[ -z $left ]] || printf 'left in the registry: %s\n' "$left"
  [[ -z $files ]] || printf 'left on drive C: %s\n' "$files"
  fail "the removal of $msi left these behind"
fi
echo "upgrade from $older_version, use, refused downgrade and removal of $(basename "$msi") passed"
echo "VEMRA-INSTALLER-OK"
