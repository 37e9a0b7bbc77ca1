#!/usr/bin/env bash
# Fuzzes the peer protocol's parsers with libFuzzer (clang from Debian) under ASan and UBSan.
# usage: scripts/fuzz-peers.sh [SECONDS]   (default 60; prints the executions and any crash)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
out="${VANTREL_BUILD:-$repo/build}/fuzz"
mkdir -p "$out/corpus"
qt_flags=$(pkg-config --cflags --libs Qt6Core Qt6Network)
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$repo/src" "$repo/tests/peers/fuzz/fuzz_peer_protocol.cpp" "$repo/src/platform/tethering/PeerProtocol.cpp" \
  $qt_flags -o "$out/fuzz_peer_protocol"
# Seeds: one well-formed datagram and one well-formed frame sequence.
printf '\x00{"proto":"vantrel-peers","v":1,"k":"announce","m":"a-b","t":"Ombrix","h":"host","p":4000,"r":7}' \
  > "$out/corpus/datagram"
printf '\x01\x01\x00\x00\x00\x02{}\x04\x00\x00\x00\x2a{"id":1,"size":3,"to":"p","d":"Picture x|y"}\x06\x00\x00\x00\x03abc' \
  > "$out/corpus/frames"
printf '\x02{"profiles":[{"id":"1","text":"OmbrixApp1:7","group":"","type":"Application","version":1}]}' \
  > "$out/corpus/profiles"
cd "$out"
./fuzz_peer_protocol -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=1024 -print_final_stats=1 corpus \
  2>&1 | tail -25
