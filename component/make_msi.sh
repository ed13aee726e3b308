#!/usr/bin/env bash
# Builds one MSI package from the generator's WiX source, the same bytes for
# the same inputs wherever and whenever it runs: the files go in with one
# time stamp (SOURCE_DATE_EPOCH, else the commit's time), wixl runs at that
# time, and the package code is derived from the finished database. The
# generator also fills in what wixl leaves out: File.Version and the
# Environment table.
# usage: make_msi.sh [--sign CERT KEY] GENERATOR PACKAGE VERSION SOURCE_DIR MSI NAME=FILE...
# NAME=FILE are the WiX source's file variables (Module_win64=.../Vemra.dll).
set -euo pipefail
sign=()
if [[ ${1:-} == --sign ]]; then
  sign=("$2" "$3")
  shift 3
fi
gen=$1 package=$2 version=$3 source_dir=$4 msi=$5
shift 5
fail() {
  echo "make_msi.sh: $msi: $*" >&2
  exit 1
}
for tool in wixl msibuild msiinfo faketime; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian packages wixl, msitools, faketime)"
done
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  # Outside a checkout: the earliest time a cabinet can hold.
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export TZ=UTC
at=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S') || fail "SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH is not a time"

stage=$msi.stage
rm -rf "$stage"
mkdir -p "$stage"
defines=()
for pair in "$@"; do
  name=${pair%%=*} file=${pair#*=}
  [[ -f $file ]] || fail "no file $file for $name"
  mkdir -p "$stage/$name"
  cp "$file" "$stage/$name/"
  touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name/$(basename "$file")"
  defines+=(-D "$name=$name/$(basename "$file")")
done
"$gen" installer "$package" "$version" "$stage/Vemra.wxs"
"$gen" tables "$package" "$version" "$stage/tables.sql"
database=$stage/Vemra.msi
(cd "$stage" && faketime -f "$at" wixl --arch "$package" --output Vemra.msi "${defines[@]}" Vemra.wxs) ||
  fail "wixl could not build $stage/Vemra.wxs"
queries=()
while IFS= read -r query; do queries+=(-q "$query"); done <"$stage/tables.sql"
faketime -f "$at" msibuild "$database" "${queries[@]}" ||
  fail "msibuild could not complete the tables (File.Version, Environment)"

# The summary keeps what wixl wrote, with a nil package code while the
# code of the rest is derived.
summary() { msiinfo suminfo "$database" | sed -n "s/^$1: //p"; }
subject=$(summary Subject) author=$(summary Author) template=$(summary Template)
faketime -f "$at" msibuild "$database" -s "$subject" "$author" "$template" \
  "{00000000-0000-0000-0000-000000000000}" || fail "msibuild could not write the summary"
code=$("$gen" package-code "$package" "$database")
faketime -f "$at" msibuild "$database" -s "$subject" "$author" "$template" "$code" ||
  fail "msibuild could not write the package code"
if [[ ${#sign[@]} -eq 2 ]]; then
  "$(dirname "$0")/../cmake/authenticode-sign.sh" "${sign[@]}" "$database"
fi
mv -f "$database" "$msi"
rm -rf "$stage"
