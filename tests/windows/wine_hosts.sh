# Shell helpers of the Windows tests for the hosts of either bitness under
# Wine; sourced, with $wine_run set to cmake/wine-run.sh. A 64-bit program
# named without its file (cscript, regsvr32, reg) runs through Wine's 64-bit
# loader, a 32-bit one through the plain loader (syswow64 in a 64-bit prefix).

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
  wine_as "$bits" regsvr32 /s "$@" "$path" ||
    { echo "FAIL: the $bits-bit regsvr32 $* $path exited with $?"; exit 1; }
}

# run_script BITS SCRIPT ARG...: cscript of BITS; the script's output must
# hold no FAIL line and end with its success marker.
run_script() {
  local bits=$1 script=$2 output
  shift 2
  output=$(wine_as "$bits" cscript //nologo "$(windows_path "$script")" "$@" | tr -d '\r')
  printf '%s\n' "$output"
  if grep -q '^FAIL' <<<"$output"; then exit 1; fi
  if [[ $(tail -n 1 <<<"$output") != "VEMRA-SCRIPT-OK" ]]; then
    echo "FAIL: $(basename "$script") from the $bits-bit cscript did not reach its end (no success marker)"
    exit 1
  fi
}
