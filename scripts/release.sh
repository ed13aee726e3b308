#!/usr/bin/env bash
# Builds a release: both MSI packages, vemra.exe (64-bit Windows) and the
# native vemra, into one folder with their SHA256SUMS. The Windows files are
# the same bytes on every build of one commit (unless signed).
# usage: scripts/release.sh [--sign CERT.pem KEY.pem] [OUT_DIR]   (default build/release)
# SOURCE_DATE_EPOCH, if set, is the packages' time; otherwise the commit's.
set -euo pipefail
cd "$(dirname "$0")/.."
sign=()
if [[ ${1:-} == --sign ]]; then
  [[ $# -ge 3 ]] || { echo "release.sh: --sign needs CERT.pem and KEY.pem" >&2; exit 2; }
  sign=(-DVEMRA_SIGN_CERT="$(realpath "$2")" -DVEMRA_SIGN_KEY="$(realpath "$3")")
  shift 3
fi
out=${1:-build/release}
mapfile -t packages < <(cat scripts/native-packages.txt scripts/windows-packages.txt)
scripts/deps.sh "${packages[@]}"
step() { printf '\n==== %s\n' "$*"; }
trees=build/release-trees
for preset in windows windows64; do
  step "build: $preset (Release, packages)"
  cmake --preset "$preset" -B "$trees/$preset" -DVEMRA_BUILD_TESTS=OFF "${sign[@]}" >/dev/null
  cmake --build "$trees/$preset" --target vemra_installer -j "${VEMRA_JOBS:-6}"
done
step "build: native vemra (Release)"
cmake --preset default -B "$trees/native" -DCMAKE_BUILD_TYPE=Release -DVEMRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$trees/native" --target vemra -j "${VEMRA_JOBS:-6}"

step "collect into $out"
rm -rf "$out"
mkdir -p "$out"
cp "$trees/windows/installer/Vemra-x86.msi" "$trees/windows64/installer/Vemra-x64.msi" \
  "$trees/windows64/bin/vemra.exe" "$out/"
strip -o "$out/vemra" "$trees/native/tools/vemra"
version=$("$out/vemra" --version)
(cd "$out" && sha256sum Vemra-x86.msi Vemra-x64.msi vemra.exe vemra >SHA256SUMS)
cat "$out/SHA256SUMS"
[[ ${#sign[@]} -gt 0 ]] || echo "(unsigned: scripts/release.sh --sign CERT.pem KEY.pem signs them)"
echo "$version in $out"
