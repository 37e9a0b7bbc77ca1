#!/usr/bin/env bash
# Fuzzes the reading of a received message with libFuzzer (clang from Debian) under ASan and
# UBSan, in the fuzz build folder (scripts/fuzz-build.sh), from the seeds in fuzz/seeds/msg.
# usage: scripts/fuzz-mail.sh [SECONDS]   (default 600; prints the executions and any crash)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
build="$(bash "$repo/scripts/fuzz-build.sh" fuzz_msg)"
out="$build/fuzz/msg"
mkdir -p "$out/corpus"
cd "$out"
"$build/fuzz/fuzz_msg" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 corpus "$repo/fuzz/seeds/msg" \
  2>&1 | tail -25
