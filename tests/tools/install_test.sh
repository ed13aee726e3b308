#!/usr/bin/env bash
# cmake --install into a scratch root: vemra, its manual page and its bash
# completion, and nothing else; the page renders without a warning and holds
# every subcommand's help; the completion, driven as bash drives it, offers
# the subcommands, the kinds, the options and the files.
# usage: install_test.sh CMAKE BUILD_DIR WORK [COMPLETION]
# COMPLETION replaces the installed completion script (negative control).
set -uo pipefail
cmake=$1 build=$2 work=$3 completion=${4:-}
source "$(dirname "$0")/../harness/checks.sh"

rm -rf "$work"
mkdir -p "$work"
root=$work/root
DESTDIR=$root "$cmake" --install "$build" --prefix /usr/local >"$work/install.log" 2>&1
check "cmake --install exits with 0" test $? -eq 0
(cd "$root" && find . -type f | sort) >"$work/files"
check "installs bin/vemra, its manual page and its completion, and nothing else" \
  cmp -s "$work/files" <(printf './usr/local/%s\n' bin/vemra share/bash-completion/completions/vemra \
    share/man/man1/vemra.1)
export PATH=$root/usr/local/bin:$PATH
check "the installed vemra is the build's" \
  test "$(vemra --version)" = "$("$build/tools/vemra" --version)"

MANWIDTH=100 man --warnings -l "$root/usr/local/share/man/man1/vemra.1" >"$work/page" 2>"$work/page.err"
check "man -l renders the page: exit 0, no warnings" test $? -eq 0 -a ! -s "$work/page.err"
MANWIDTH=80 man -l "$root/usr/local/share/man/man1/vemra.1" >"$work/page80" 2>/dev/null
check "the page fits 80 columns" test -z "$(awk 'length > 80' "$work/page80")"
check "the page's EXAMPLES are the README's cookbook" \
  bash -c 'sed -n "/^EXAMPLES/,/^[A-Z]/p" "$1" | grep -q "vemra check --failed -r experiment \." ' _ "$work/page80"
check "the page's name line" grep -qxE ' +vemra - looks into, checks, builds and translates ORMIS data files' "$work/page"
for subcommand in translate show build schema check; do
  check "the page holds the help of $subcommand" \
    bash -c 'grep -qx "   $1" "$2" && grep -qF "Usage: vemra $1 " "$2"' _ "$subcommand" "$work/page"
done

source "${completion:-$root/usr/local/share/bash-completion/completions/vemra}"
check "the completion is bound to vemra" test "$(complete -p vemra 2>/dev/null)" = "complete -F _vemra vemra"
mkdir -p "$work/files here/archive"
touch "$work/files here/run6.dat" "$work/files here/run7.dat" "$work/files here/room4.dat"
cd "$work/files here" || exit 1
# complete WORD...: what the completion offers for the last word, sorted.
complete_words() {
  COMP_WORDS=(vemra "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vemra 2>/dev/null
  [[ ${#COMPREPLY[@]} -eq 0 ]] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
while IFS='|' read -r line expected; do
  read -ra words <<<"$line"
  [[ $line == *' ' || -z $line ]] && words+=("")
  got=$(complete_words "${words[@]}")
  check "vemra ${line}<TAB> offers: ${expected:-nothing}" test "$got" = "$expected"
done <<'EOF'
|build check schema show translate 
ch|check 
-|--help --version -h 
check |auto environment experiment 
show env|environment 
check --j|--jobs --json 
check -j 2 experiment r|room4.dat run6.dat run7.dat 
check experiment run6.dat ru|run6.dat run7.dat 
build environment e.json |archive room4.dat run6.dat run7.dat 
build environment e.json out.dat |
schema experiment |
frob |
show --code-page |1250 1251 1252 1253 1254 1255 1256 1257 1258 28591 65001 874 
show --code-page 12|1250 1251 1252 1253 1254 1255 1256 1257 1258 
show --code-page 1252 |auto environment experiment 
EOF

# The completion runs nothing: not the vemra being completed, nor one that
# the folder holds (a script of anyone's, typed as ./vemra).
printf '#!/bin/sh\ntouch "%s/ran"\n' "$work" >vemra
chmod +x vemra
COMP_WORDS=(./vemra "")
COMP_CWORD=1
COMPREPLY=()
_vemra 2>/dev/null
check "./vemra <TAB> offers the subcommands" \
  test "$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')" = "build check schema show translate "
COMP_WORDS=(./vemra check "")
COMP_CWORD=2
_vemra 2>/dev/null
check "./vemra <TAB> and ./vemra check <TAB> run no program" test ! -e "$work/ran"

end_checks VEMRA-INSTALL-OK
