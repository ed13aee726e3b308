#!/usr/bin/env bash
# Builds everything and runs every test suite: formatting, the native suites,
# the same suites under AddressSanitizer and UndefinedBehaviorSanitizer, a
# short run of the fuzz targets, and the 32-bit and 64-bit Windows builds with
# their suites under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# A CI run cannot tell a skipped suite from a passed one: there nothing may skip.
if [[ -n ${CI:-} ]]; then
  for refused in VEMRA_SKIP_WINDOWS VEMRA_ALLOW_SKIP; do
    if [[ ${!refused:-0} == 1 ]]; then
      echo "scripts/test.sh: $refused=1 is refused in a CI run (CI is set): every suite must run" >&2
      exit 2
    fi
  done
fi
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

# The cross-built modules, their installers and every Windows suite under
# Wine, each Windows program in a Wine prefix of its own: first the 32-bit
# build in 32-bit prefixes, then the 64-bit build (with the 32-bit module
# beside it) in 64-bit prefixes. Most of the time goes to the two load tests
# (100,000 cycles each). VEMRA_SKIP_WINDOWS=1 leaves it out, except in CI.
windows_skipped() {
  printf '\n%s\n' "################################################################"
  printf '%s\n' "###  SKIPPED: the Windows/Wine suites did NOT run ($1)."
  printf '%s\n' "###  Vemra.dll (32 and 64-bit), its installers, COM clients and"
  printf '%s\n' "###  the core suite under Wine"
  printf '%s\n' "###  are untested in this run."
  printf '%s\n' "################################################################"
}
step "build and test: windows and windows64 (mingw-w64 i686 and x86_64, tests under Wine)"
if [[ ${VEMRA_SKIP_WINDOWS:-0} == 1 ]]; then
  windows_skipped "VEMRA_SKIP_WINDOWS=1"
  step "all suites passed, except the SKIPPED Windows/Wine suites"
  exit 0
fi
mapfile -t windows_packages < scripts/windows-packages.txt
if ! scripts/deps.sh "${windows_packages[@]}"; then
  windows_skipped "the cross toolchain or Wine is missing"
  exit 1
fi
for preset in windows windows64; do
  step "build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
# The two suites run side by side: most of their time is each module's load
# test, one thread apiece. Each suite's output follows once both are done.
step "test: windows and windows64, side by side"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
statuses=()
pids=()
for preset in windows windows64; do
  ctest --preset "$preset" >"$logs/$preset.log" 2>&1 &
  pids+=($!)
done
for i in 0 1; do
  if wait "${pids[$i]}"; then statuses+=(0); else statuses+=(1); fi
done
failed=0
for i in 0 1; do
  preset=$([[ $i == 0 ]] && echo windows || echo windows64)
  step "test results: $preset"
  cat "$logs/$preset.log"
  [[ ${statuses[$i]} == 0 ]] || failed=1
done
[[ $failed == 0 ]] || exit 1

step "all suites passed"
