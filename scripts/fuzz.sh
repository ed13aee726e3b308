#!/usr/bin/env bash
# A fuzz campaign: builds the fuzz preset, then runs every fuzz target at once
# for SECONDS each (default 600), starting from the committed seeds and from
# what earlier campaigns found (kept in build/fuzz/campaign/TARGET, never in
# the seeds). Prints each target's executions and coverage; an input that
# breaks a property is saved as build/fuzz/campaign/TARGET-crash-* and the
# script fails.
# MAX_LEN (default 256 KiB) stays above two of the reader's 64 KiB buffers,
# as do the longest seeds, so that runs cross real refills.
#   scripts/fuzz.sh [SECONDS] [MAX_LEN]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
max_len=${2:-262144}
if ((max_len <= 2 * 64 * 1024)); then
  echo "scripts/fuzz.sh: MAX_LEN $max_len does not reach past two 64 KiB reader buffers" >&2
  exit 2
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
read -r -a flags < build/fuzz/tests/fuzz/fuzz_flags

targets=(read_record translate stream_vs_typed show_build)
# The differential target starts from the whole translation's seeds, the
# tool's show-and-build target from the reader's.
declare -A seeds=([stream_vs_typed]=translate [show_build]=read_record)
out=build/fuzz/campaign
mkdir -p "$out"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$out/$target"
  build/fuzz/tests/fuzz/${target}_fuzzer "${flags[@]}" -max_len="$max_len" \
    -max_total_time="$seconds" -artifact_prefix="$out/$target-" \
    "$out/$target" "tests/fuzz/seeds/${seeds[$target]:-$target}" >"$out/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  last=$(grep -E '^#[0-9]+' "$out/$target.log" | tail -1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$target.log")
  cov=$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([^ ]*\).*/cov \1, ft \2, corpus \3/p' \
    <<<"$last")
  printf '%-12s %-6s %s executions in %ss, %s\n' "$target" "$result" "${execs:-?}" "$seconds" \
    "${cov:-no coverage line}"
  [[ $result == ok ]] || grep -E -A3 'property failed|ERROR' "$out/$target.log" | head -20
done
exit $status
