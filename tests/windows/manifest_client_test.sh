#!/usr/bin/env bash
# Registration-free COM in a prefix where nothing is registered: a host in a
# folder of its own, with Vemra.dll and Vemra.manifest beside it and the
# application manifest that docs/deployment.md shows, creates both classes
# and translates early and late bound. Without Vemra.manifest the same host
# finds nothing: the manifest, not some registration, did it.
# usage: manifest_client_test.sh WINE_RUN CLIENT FIXTURE_WRITER DLL MANIFEST DOC WORK_DIR BITS
set -euo pipefail
wine_run=$1 client=$2 writer=$3 dll=$4 manifest=$5 doc=$6 work=$7 bits=$8
source "$(dirname "$0")/wine_hosts.sh"
step() { printf '== %s\n' "$*"; }

rm -rf "$work"
mkdir -p "$work/host"
cp "$client" "$dll" "$manifest" "$work/host/"
host=$work/host/$(basename "$client")
# The documented application manifest: the xml block that names a
# dependent assembly; a 64-bit host names the amd64 assembly.
awk '/^```xml/ { block = ""; inside = 1; next }
     /^```/ && inside { if (block ~ /<dependentAssembly>/) { printf "%s", block; exit } inside = 0 }
     inside { block = block $0 "\n" }' "$doc" >"$host.manifest"
grep -q 'name="Vemra"' "$host.manifest" || fail "$doc shows no application manifest that names Vemra"
if [[ $bits == 64 ]]; then sed -i 's/processorArchitecture="x86"/processorArchitecture="amd64"/' "$host.manifest"; fi

step "nothing of Vemra is registered in this prefix"
for class in '{78BF252B-3AEC-4F6D-8D9D-A3040048679C}' '{C5D16B53-3F29-4F8B-A4CE-69F685CF669D}'; do
  if wine_as "$bits" reg query "HKCR\\CLSID\\$class" >/dev/null 2>&1; then fail "HKCR\\CLSID\\$class exists"; fi
done
work_path=$(windows_path "$work")
"$wine_run" "$writer" "$work_path" || fail "the fixture writer exited with $?: $writer"

step "the $bits-bit host with its application manifest and Vemra.manifest beside Vemra.dll"
output=$(wine_as "$bits" "$host" "$work_path" | tr -d '\r') || true
printf '%s\n' "$output"
[[ $(tail -n 1 <<<"$output") == VEMRA-MANIFEST-CLIENT-OK ]] ||
  fail "the host with the documented application manifest did not translate through both classes"

step "the same host without Vemra.manifest finds no class"
rm "$work/host/Vemra.manifest"
output=$(wine_as "$bits" "$host" "$work_path" 2>&1 | tr -d '\r') || true
if [[ $(tail -n 1 <<<"$output") == VEMRA-MANIFEST-CLIENT-OK ]]; then
  fail "the host translated without Vemra.manifest: something else found the classes"
fi
echo "registration-free COM through Vemra.manifest passed"
echo "VEMRA-MANIFEST-OK"
