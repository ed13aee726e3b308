#!/usr/bin/env bash
# Writes vemra's manual page from its help texts: help2man makes the page
# from `vemra --help` and `--version`, and each subcommand's own help follows
# in a section of its own, its long lines folded to fit a terminal; the
# EXAMPLES are the README's cookbook, the lines that a test runs.
# usage: make_manual.sh VEMRA README OUT
set -euo pipefail
vemra=$1 readme=$2 out=$3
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
# Lines past 72 columns (the page indents them by 7) folded at a space, each
# continuation indented as far as the text it continues, so that an option's
# description stays in its column.
fold_help() {
  awk -v width=72 '{
    line = $0
    indent = 0
    if (match(line, /^ +[^ ]+( [^ ]+)*  +/) && RLENGTH < 40) indent = RLENGTH
    else if (match(line, /^ +/)) indent = RLENGTH
    pad = sprintf("%" indent "s", "")
    while (length(line) > width) {
      cut = 0
      for (i = width + 1; i > indent + 1; i--) if (substr(line, i, 1) == " ") { cut = i; break }
      if (cut == 0) break
      print substr(line, 1, cut - 1)
      rest = substr(line, cut + 1)
      sub(/^ +/, "", rest)
      line = pad rest
    }
    print line
  }'
}
include=$out.include
{
  echo '[COMMANDS]'
  for subcommand in $subcommands; do
    echo ".SS $subcommand"
    echo '.nf'
    "$vemra" "$subcommand" --help | fold_help | roff
    echo '.fi'
  done
  echo '[EXAMPLES]'
  echo 'In a folder of data files:'
  echo '.PP'
  echo '.nf'
  awk '/^<!-- cookbook -->$/ {on = 1; next} /^<!-- \/cookbook -->$/ {on = 0} on' "$readme" |
    sed '/^```/d' | sed -E 's/ +# /\n    # /' | roff
  echo '.fi'
  echo '[JSON FORMS]'
  echo '.B show \-\-json'
  echo 'writes the record as JSON and'
  echo '.B build'
  echo 'reads it back;'
  echo '.B vemra schema KIND'
  echo 'prints its JSON Schema (draft 2020-12), made from the same layout tables as the reader.'
  echo '.B check \-\-json'
  echo 'writes one object a line with the members File, Error, Outcome and ErrorDescription.'
} >"$include"
# The page's name line: the first line of the help, without its full stop.
name=$(head -n 1 <<<"$help")
name=${name%.}
help2man --no-info --section=1 --name="${name,}" --include="$include" --output="$out.new" "$vemra"
rm -f "$include"
mv -f "$out.new" "$out"
