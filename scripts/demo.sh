#!/usr/bin/env bash
# Builds vemra, shows a bundled sample file field by field, translates it and
# shows the copy, so that the lower bounds the translation set to 0 can be
# seen; then checks both samples.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t packages < scripts/native-packages.txt
scripts/deps.sh "${packages[@]}"

cmake --preset default >/dev/null
# The manual page too, so that `cmake --install build/default` works next.
cmake --build --preset default --target vemra vemra_manual >/dev/null
vemra=$PWD/build/default/tools/vemra

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/experiment.dat examples/environment.dat "$work"/
cd "$work"
step() { printf '\n$ %s\n' "$*"; }

step vemra show environment environment.dat
"$vemra" show environment environment.dat
step vemra translate environment environment.dat
copy=$("$vemra" translate environment environment.dat)
echo "$copy"
step vemra show environment "$copy"
"$vemra" show environment "$copy"

# The experiment record runs to some 700 lines; only what changed is shown.
step vemra translate experiment experiment.dat
copy=$("$vemra" translate experiment experiment.dat)
echo "$copy"
echo
echo "The 14 arrays of the experiment record in the source and in the copy (vemra show):"
paste -d '\n' <("$vemra" show experiment experiment.dat | grep 'dimension' | sed 's/^/source /') \
  <("$vemra" show experiment "$copy" | grep 'dimension' | sed 's/^/copy   /')

step vemra check experiment experiment.dat environment.dat
"$vemra" check experiment experiment.dat environment.dat || true
step vemra check environment environment.dat
"$vemra" check environment environment.dat
