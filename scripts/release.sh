#!/usr/bin/env bash
# Builds a release: both MSI packages, vemra.exe (64-bit Windows) and the
# native vemra, into one folder with their SHA256SUMS. The Windows files are
# the same bytes on every build of one commit (unless signed).
# usage: scripts/release.sh [--sign CERT.pem KEY] [--pkcs11-module MODULE]
#                           [--timestamp URL] [OUT_DIR]   (default build/release)
# KEY is a PEM key file or the pkcs11: URI of the key on a token reached
# through MODULE (its PIN in VEMRA_SIGN_PIN); URL is an RFC 3161
# time-stamping authority, which keeps the signatures valid after the
# certificate expires.
# SOURCE_DATE_EPOCH, if set, is the packages' time; otherwise the commit's.
set -euo pipefail
cd "$(dirname "$0")/.."
sign=()
usage() { echo "release.sh: $1 (usage: scripts/release.sh [--sign CERT.pem KEY] [--pkcs11-module MODULE] [--timestamp URL] [OUT_DIR])" >&2; exit 2; }
while [[ $# -gt 0 ]]; do
  case $1 in
    --sign)
      [[ $# -ge 3 ]] || usage "--sign needs CERT.pem and KEY"
      key=$3
      [[ $key == pkcs11:* ]] || key=$(realpath "$key")
      sign+=(-DVEMRA_SIGN_CERT="$(realpath "$2")" -DVEMRA_SIGN_KEY="$key")
      shift 3 ;;
    --pkcs11-module)
      [[ $# -ge 2 ]] || usage "--pkcs11-module needs the module's path"
      sign+=(-DVEMRA_SIGN_PKCS11_MODULE="$(realpath "$2")")
      shift 2 ;;
    --timestamp)
      [[ $# -ge 2 ]] || usage "--timestamp needs the authority's URL"
      sign+=(-DVEMRA_SIGN_TIMESTAMP_URL="$2")
      shift 2 ;;
    -*) usage "unknown option $1" ;;
    *) break ;;
  esac
done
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
[[ ${#sign[@]} -gt 0 ]] || echo "(unsigned: scripts/release.sh --sign CERT.pem KEY [--timestamp URL] signs them)"
echo "$version in $out"
