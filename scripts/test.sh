#!/usr/bin/env bash
# Builds everything and runs every test suite: formatting, the native suites,
# the same suites under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# short run of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t packages < scripts/native-packages.txt
scripts/deps.sh "${packages[@]}"

step() { printf '\n==== %s\n' "$*"; }

step "formatting (clang-format)"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror

for preset in default sanitize; do
  step "build and test: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# A bounded run of each fuzz target from the committed seeds (about 20 s each,
# in parallel); scripts/fuzz.sh runs the long campaign.
step "fuzz smoke (libFuzzer, clang)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz

step "all suites passed"
