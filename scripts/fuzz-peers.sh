#!/usr/bin/env bash
# Fuzzes the peer protocol's parsers with libFuzzer (clang from Debian) under ASan and UBSan, in
# the fuzz build folder (scripts/fuzz-build.sh).
# usage: scripts/fuzz-peers.sh [SECONDS]   (default 60; prints the executions and any crash)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="$(bash "$repo/scripts/fuzz-build.sh" fuzz_peer_protocol)"
out="$build/fuzz/peers"
mkdir -p "$out/corpus"
# Seeds: one well-formed datagram and one well-formed frame sequence.
printf '\x00{"proto":"vantrel-peers","v":1,"k":"announce","m":"a-b","t":"Ombrix","h":"host","p":4000,"r":7}' \
  > "$out/corpus/datagram"
printf '\x01\x01\x00\x00\x00\x02{}\x04\x00\x00\x00\x2a{"id":1,"size":3,"to":"p","d":"Picture x|y"}\x06\x00\x00\x00\x03abc' \
  > "$out/corpus/frames"
printf '\x02{"profiles":[{"id":"1","text":"OmbrixApp1:7","group":"","type":"Application","version":1}]}' \
  > "$out/corpus/profiles"
cd "$out"
"$build/fuzz/fuzz_peer_protocol" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=1024 -print_final_stats=1 corpus \
  2>&1 | tail -25
