#!/usr/bin/env bash
# Writes vemra's manual page from its help texts: help2man makes the page
# from `vemra --help` and `--version`, and each subcommand's own help follows
# in a section of its own, as printed.
# usage: make_manual.sh VEMRA OUT
set -euo pipefail
vemra=$1 out=$2
command -v help2man >/dev/null || {
  echo "make_manual.sh: help2man is missing (Debian package help2man)" >&2
  exit 1
}
help=$("$vemra" --help)
subcommands=$(awk '$0 == "Subcommands:" { inside = 1; next }
  inside && !/^ / { inside = 0 }
  inside && /^  [^ ]/ { print $1 }' <<<"$help")
[[ -n $subcommands ]] || {
  echo "make_manual.sh: $vemra --help lists no subcommands" >&2
  exit 1
}
# Help text as roff, kept as printed: a backslash is \e, and a line that
# begins with a dot or an apostrophe is no request.
roff() { sed -e 's/\\/\\e/g' -e "s/^[.']/\\\\\\&&/"; }
include=$out.include
{
  echo '[COMMANDS]'
  for subcommand in $subcommands; do
    echo ".SS $subcommand"
    echo '.nf'
    "$vemra" "$subcommand" --help | roff
    echo '.fi'
  done
} >"$include"
# The page's name line: the first line of the help, without its full stop.
name=$(head -n 1 <<<"$help")
name=${name%.}
help2man --no-info --section=1 --name="${name,}" --include="$include" --output="$out.new" "$vemra"
rm -f "$include"
mv -f "$out.new" "$out"
