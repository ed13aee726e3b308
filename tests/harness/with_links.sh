#!/usr/bin/env bash
# Runs a Windows test program, through the emulator named with it, beside a
# folder of links made beforehand from the Unix side: under Wine the
# program's C++ library makes no symbolic link ("Function not implemented"),
# so its link cases could not run otherwise. VEMRA_LINKS holds the folder's
# Windows path; each case is a folder with one regular file, its symbolic
# links (by relative name) and its hard links, as tests/support/link_folder.hpp
# asks for them.
# usage: with_links.sh EMULATOR... PROGRAM [ARG...]
set -uo pipefail
links=$(mktemp -d "${TMPDIR:-/tmp}/vemra-links.XXXXXX") || exit 1
trap 'rm -rf "$links"' EXIT

# make_case CASE FILE [-s LINK...] [-h LINK...]
make_case() {
  local dir=$links/$1 file=$2 kind=-s
  shift 2
  mkdir "$dir" && : >"$dir/$file" || exit 1
  for name in "$@"; do
    case $name in
      -s | -h) kind=$name ;;
      *) if [[ $kind == -s ]]; then ln -s "$file" "$dir/$name"; else ln "$dir/$file" "$dir/$name"; fi ||
        exit 1 ;;
    esac
  done
}
make_case own-copy-hard linked.dat -h linked.ctmp linked.mtmp
make_case own-copy-symbolic symlinked.dat -s symlinked.ctmp symlinked.mtmp
make_case write-output-hard old.dat -h other-name.dat
make_case write-output-symbolic target.dat -s link.dat -h target-too.dat

export VEMRA_LINKS="Z:${links//\//\\}"
"$@"
