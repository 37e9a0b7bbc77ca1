#!/usr/bin/env bash
# Runs the picture fuzzer for each format: fuzz/run.sh BUILD_DIR SECONDS_PER_FORMAT [FORMATS...]
# Prints the executions per format; a crash or an allocation over the budget stops that format
# with libFuzzer's report (and its input in the format's folder).
set -uo pipefail
build="${1:?build folder}"
seconds="${2:-60}"
shift 2 || true
formats=("$@")
[ ${#formats[@]} -eq 0 ] && formats=(bmp ico jpg png gif tif wmp)
work="$(mktemp -d "${TMPDIR:-/tmp}/vantrel-fuzz.XXXXXX")"
echo "work folder: $work"
for f in "${formats[@]}"; do
  mkdir -p "$work/$f/corpus" "$work/$f/seeds"
  VANTREL_FUZZ_FORMAT=$f VANTREL_FUZZ_SEEDS="$work/$f/seeds" "$build/fuzz/fuzz_pictures" >/dev/null 2>&1
  (cd "$work/$f" && VANTREL_FUZZ_FORMAT=$f QT_QPA_PLATFORM=offscreen \
    "$build/fuzz/fuzz_pictures" -max_total_time="$seconds" -max_len=65536 -timeout=60 \
    -rss_limit_mb=2560 -malloc_limit_mb=1100 -print_final_stats=1 corpus seeds > log.txt 2>&1)
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$f/log.txt" | grep -o '[0-9]*$')
  crashes=$(ls "$work/$f" | grep -c -E '^(crash|leak|oom|timeout)-' || true)
  echo "$f: ${runs:-?} executions, exit $rc, findings $crashes"
done
