# Shell helpers of the Windows tests for the hosts of either bitness under
# Wine; sourced, with $wine_run set to cmake/wine-run.sh. A 64-bit program
# named without its file (cscript, regsvr32, reg) runs through Wine's 64-bit
# loader, a 32-bit one through the plain loader (syswow64 in a 64-bit prefix).
# Every host's exit status is checked; a step that fails anywhere else under
# `set -e` still says so, with its command, before the harness exits.
set -E
trap 'status=$?; echo "FAIL: $(basename "$0") line $LINENO: $BASH_COMMAND exited with $status"' ERR

fail() {
  echo "FAIL: $*"
  exit 1
}

# wine_as BITS PROGRAM [ARG...]
wine_as() {
  local bits=$1
  shift
  if [[ $bits == 64 ]]; then "$wine_run" --64 "$@"; else "$wine_run" "$@"; fi
}

windows_path() { "$wine_run" winepath.exe -w "$1" | tr -d '\r'; }

# PROCESSOR_ARCHITECTURE of a host of BITS.
host_architecture() { if [[ $1 == 64 ]]; then echo AMD64; else echo x86; fi; }

# register BITS DLL [/u]: regsvr32 of the module's bitness.
register() {
  local bits=$1 path
  path=$(windows_path "$2")
  shift 2
  wine_as "$bits" regsvr32 /s "$@" "$path" || fail "the $bits-bit regsvr32 $* $path exited with $?"
}

# run_script BITS SCRIPT ARG...: cscript of BITS; it must exit with 0, and
# the script's output must hold no FAIL line and end with its success marker.
run_script() {
  local bits=$1 script=$2 output status=0 path
  shift 2
  path=$(windows_path "$script")
  output=$(wine_as "$bits" cscript //nologo "$path" "$@" | tr -d '\r') || status=$?
  printf '%s\n' "$output"
  [[ $status -eq 0 ]] || fail "$(basename "$script") from the $bits-bit cscript exited with $status"
  if grep -q '^FAIL' <<<"$output"; then fail "$(basename "$script") from the $bits-bit cscript"; fi
  if [[ $(tail -n 1 <<<"$output") != "VEMRA-SCRIPT-OK" ]]; then
    echo "FAIL: $(basename "$script") from the $bits-bit cscript did not reach its end (no success marker)"
    exit 1
  fi
}

# set_up_clients WORK WRITER MODULE...: a fresh WORK, each module registered
# (MODULE is BITS=PATH), the fixtures written into it; sets work_path, WORK
# as Windows names it.
set_up_clients() {
  local work=$1 writer=$2 module
  shift 2
  rm -rf "$work"
  mkdir -p "$work"
  for module in "$@"; do register "${module%%=*}" "${module#*=}"; done
  work_path=$(windows_path "$work")
  "$wine_run" "$writer" "$work_path" || fail "the fixture writer exited with $?: $writer"
}
