#!/usr/bin/env bash
# Every function that a shipped file imports must be in the list of functions
# that Windows 7 SP1 has: a newer one is looked up at run time, with a
# fallback, or the file does not load there at all.
# usage: imports_test.sh OBJDUMP LIST PE...
# LIST holds "dll function" lines (the DLL's name in lower case); # starts a
# comment. Prints every import of every PE that the list lacks.
set -euo pipefail
objdump=$1 list=$2
shift 2
fail() {
  echo "FAIL: $*"
  exit 1
}
[[ -r $list ]] || fail "cannot read the list $list"
known=$(sed 's/#.*//' "$list" | awk 'NF == 2 { print tolower($1) " " $2 }' | sort -u)
[[ -n $known ]] || fail "the list $list names no function"
missing=0
for pe in "$@"; do
  dump=$("$objdump" -p "$pe") || fail "$objdump -p $pe exited with $?"
  # The import tables: "DLL Name: X", then one line per function ("vma hint
  # name"); an import by ordinal alone has no name and cannot be checked.
  imports=$(awk '
    /^\tDLL Name: / { dll = tolower($3); next }
    /^\tvma:/ || /^$/ { next }
    /^[^\t]/ { dll = "" }
    dll != "" && /^\t[0-9a-f]+\t/ { print dll, $NF }' <<<"$dump" | sort -u)
  [[ -n $imports ]] || fail "$pe: no imports found in the output of $objdump -p"
  while read -r dll function; do
    echo "FAIL: $pe imports $dll $function, which is not in $list (Windows 7 SP1)"
    missing=$((missing + 1))
  done < <(comm -23 <(printf '%s\n' "$imports") <(printf '%s\n' "$known"))
  echo "$pe: $(wc -l <<<"$imports") imports checked"
done
[[ $missing -eq 0 ]] || fail "$missing imports are not known to exist on Windows 7 SP1"
echo "VEMRA-IMPORTS-OK"
