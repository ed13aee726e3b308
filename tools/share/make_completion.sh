#!/usr/bin/env bash
# Writes vemra's bash completion: the completion script with this build's
# help texts put in at build time, so that it knows every subcommand, kind
# and option this vemra knows without ever running a program while the user
# types (a ./vemra in the folder being completed is never run).
# usage: make_completion.sh VEMRA TEMPLATE OUT
set -euo pipefail
vemra=$1 template=$2 out=$3
help=$("$vemra" --help)
subcommands=$(awk '$0 == "Subcommands:" { inside = 1; next }
  inside && !/^ / { inside = 0 }
  inside && /^  [^ ]/ { print $1 }' <<<"$help")
[[ -n $subcommands ]] || {
  echo "make_completion.sh: $vemra --help lists no subcommands" >&2
  exit 1
}
{
  echo "# Generated from the help of vemra $("$vemra" --version | awk '{print $NF}') by make_completion.sh."
  echo "declare -gA _vemra_help"
  printf '_vemra_help[-]=%q\n' "$help"
  for subcommand in $subcommands; do
    printf '_vemra_help[%s]=%q\n' "$subcommand" "$("$vemra" "$subcommand" --help)"
  done
  # The code pages, as the help of show names them: "874 (windows-874), ...".
  pages=$("$vemra" show --help | grep -o -- '--code-page.*' | grep -oE '[0-9]+ \([a-z0-9-]+\)' | cut -d' ' -f1 | tr '\n' ' ')
  [[ -n $pages ]] || {
    echo "make_completion.sh: $vemra show --help names no code pages" >&2
    exit 1
  }
  printf '_vemra_code_pages=%q\n' "${pages% }"
  cat "$template"
} >"$out.new"
bash -n "$out.new"
mv -f "$out.new" "$out"
