#!/usr/bin/env bash
# The release's version in its places: what vemra --version says, and the
# CHANGELOG's latest entry, which names the project's version.
# usage: release_version_test.sh VEMRA PACKAGE_VERSION PROJECT_VERSION CHANGELOG
set -euo pipefail
vemra=$1 package_version=$2 project_version=$3 changelog=$4
said=$("$vemra" --version | tr -d '\r')
[[ $said == "vemra $package_version" ]] || { echo "FAIL: vemra --version says \"$said\", expected \"vemra $package_version\""; exit 1; }
latest=$(sed -n 's/^## \([0-9][0-9.]*\)$/\1/p' "$changelog" | head -n 1)
[[ $latest == "$project_version" ]] ||
  { echo "FAIL: $changelog: the latest entry is \"$latest\", the project's version $project_version"; exit 1; }
echo "version $package_version (project $project_version, $changelog) passed"
