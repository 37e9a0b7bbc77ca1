#!/usr/bin/env bash
# Fuzzes the picture loaders, the thumbnail path and the WMP helper with libFuzzer (clang from
# Debian) under AddressSanitizer and UBSan, in a build folder of its own.
# usage: scripts/fuzz-pictures.sh [SECONDS_PER_FORMAT] [FORMATS...]
#   (default 60 s each: bmp ico jpg png gif tif wmp thumb; VANTREL_FUZZ_PARALLEL formats at once)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTREL_FUZZ_BUILD:-$repo/build-fuzz}"
seconds="${1:-60}"
shift || true
CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON \
  -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "${VANTREL_JOBS:-3}" --target fuzz_pictures
"$repo/fuzz/run.sh" "$build" "$seconds" "$@"
