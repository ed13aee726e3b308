#!/usr/bin/env bash
# Checks that the Windows release files are reproducible: two fresh clones of
# the committed HEAD, in folders of different names and depths, are built
# one after the other, and Vemra.dll (both), vemra.exe (both), Vemra.tlb
# (both), Vemra.h and both MSI packages must be the same bytes, with no
# build folder in any of them. Four Windows builds (7.5 minutes with 5 jobs
# on a 15-core machine), so CI leaves it out; run it before a release.
# usage: scripts/reproducibility.sh [WORK_DIR]   (default build/reproducibility)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(realpath -m "${1:-build/reproducibility}")
source_repo=$PWD
# One commit for both, even if HEAD moves while the first one builds.
commit=$(git rev-parse HEAD)
rm -rf "$work"
clones=("$work/a/vemra" "$work/second/deeper/checkout-of-vemra")
for clone in "${clones[@]}"; do
  mkdir -p "$(dirname "$clone")"
  git clone -q --no-local --no-hardlinks --no-checkout "$source_repo" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  (
    cd "$clone"
    for preset in windows windows64; do
      echo "== $clone: $preset"
      cmake --preset "$preset" -DVEMRA_BUILD_TESTS=OFF >/dev/null
      cmake --build --preset "$preset" --target vemra_installer -j "${VEMRA_JOBS:-6}" >"$clone.$preset.log" 2>&1 ||
        { tail -30 "$clone.$preset.log"; echo "FAIL: the $preset build in $clone"; exit 1; }
    done
  )
done
files=(
  build/windows/bin/Vemra.dll build/windows64/bin/Vemra.dll build/windows64/win32/bin/Vemra.dll
  build/windows/bin/vemra.exe build/windows64/bin/vemra.exe
  build/windows64/generated/win32/Vemra.tlb build/windows64/generated/win64/Vemra.tlb
  build/windows64/generated/include/Vemra.h
  build/windows/installer/Vemra-x86.msi build/windows64/installer/Vemra-x64.msi
)
failed=0
for file in "${files[@]}"; do
  a=${clones[0]}/$file b=${clones[1]}/$file
  if cmp -s "$a" "$b"; then
    echo "same: $file ($(stat -c %s "$a") bytes, sha256 $(sha256sum <"$a" | cut -c1-16)...)"
  else
    echo "FAIL: $file differs between the two clones: $(cmp -l "$a" "$b" | wc -l) bytes"
    failed=1
  fi
  for clone in "${clones[@]}"; do
    # The clone's folder, or any part of the path above the checkout.
    if strings -a -e s "$clone/$file" | grep -q -F -e "$clone" -e "$work" ||
      strings -a -e l "$clone/$file" | grep -q -F -e "$clone" -e "$work"; then
      echo "FAIL: $clone/$file holds its build folder"
      failed=1
    fi
  done
done
[[ $failed == 0 ]] || exit 1
echo "VEMRA-REPRODUCIBLE: ${#files[@]} files of $commit are the same bytes in both clones"
