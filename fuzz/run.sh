#!/usr/bin/env bash
# Runs the picture fuzzer for each format: fuzz/run.sh BUILD_DIR SECONDS_PER_FORMAT [FORMATS...]
# VANTREL_FUZZ_PARALLEL formats run at once (default 1). Prints the executions per format; a
# crash, a leak, a timeout or an allocation over the budget stops that format with libFuzzer's
# report in its log.txt and the input beside it.
#
# The budget: one picture may take MaxPixels at 8 bytes a pixel (1 GiB); a single allocation of
# 1100 MB or more is a failure, and so is a process that grows past 2.5 GB.
set -uo pipefail
build="$(cd "${1:?build folder}" && pwd)"
seconds="${2:-60}"
shift 2 || true
formats=("$@")
[ ${#formats[@]} -eq 0 ] && formats=(bmp ico jpg png gif tif wmp thumb)
parallel="${VANTREL_FUZZ_PARALLEL:-1}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vantrel-fuzz.XXXXXX")"
echo "work folder: $work"

fuzz_one() {
  local f="$1" dir="$work/$1"
  mkdir -p "$dir/corpus" "$dir/seeds"
  (cd "$dir" && VANTREL_FUZZ_FORMAT=$f VANTREL_FUZZ_SEEDS="$dir/seeds" QT_QPA_PLATFORM=offscreen \
    "$build/fuzz/fuzz_pictures" >/dev/null 2>&1)
  (cd "$dir" && VANTREL_FUZZ_FORMAT=$f QT_QPA_PLATFORM=offscreen \
    "$build/fuzz/fuzz_pictures" -max_total_time="$seconds" -max_len=65536 -timeout=60 \
    -rss_limit_mb=2560 -malloc_limit_mb=1100 -print_final_stats=1 corpus seeds > log.txt 2>&1)
  local rc=$?
  local runs findings helper
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log.txt" | grep -o '[0-9]*$')
  findings=$(ls "$dir" | grep -c -E '^(crash|leak|oom|timeout|slow-unit)-' || true)
  helper=$(cat "$dir/helper-failures.txt" 2>/dev/null || echo 0)
  echo "$f: ${runs:-?} executions, exit $rc, findings $findings, helper stopped on $helper inputs," \
    "corpus $(ls "$dir/corpus" | wc -l) files"
}

running=0
for f in "${formats[@]}"; do
  fuzz_one "$f" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
