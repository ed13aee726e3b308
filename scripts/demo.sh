#!/usr/bin/env bash
# Builds vemra and translates the bundled sample files in a scratch folder,
# then shows which bytes the translation changed.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t packages < scripts/native-packages.txt
scripts/deps.sh "${packages[@]}"

cmake --preset default >/dev/null
cmake --build --preset default --target vemra >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/experiment.dat examples/environment.dat "$work"/
for kind in experiment environment; do
  echo "== vemra translate $kind $work/$kind.dat"
  copy=$(build/default/tools/vemra translate "$kind" "$work/$kind.dat")
  echo "copy: $copy ($(stat -c %s "$copy") bytes, source $(stat -c %s "$work/$kind.dat") bytes)"
  echo "bytes that differ (offset counted from 1, source byte, copy byte, in octal):"
  cmp -l "$work/$kind.dat" "$copy" || true
done
