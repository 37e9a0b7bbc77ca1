#!/usr/bin/env bash
# Configures the fuzz build (clang, -DVANTREL_FUZZ=ON) in ${VANTREL_FUZZ_BUILD:-<repo>/build-fuzz}
# and builds the fuzzers named: scripts/fuzz-build.sh TARGET...  Prints the build folder.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTREL_FUZZ_BUILD:-$repo/build-fuzz}"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON \
  -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "${VANTREL_JOBS:-3}" "${targets[@]}" >&2
echo "$build"
