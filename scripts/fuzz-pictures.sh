#!/usr/bin/env bash
# Fuzzes the picture loaders, the thumbnail path and the WMP helper with libFuzzer (clang from
# Debian) under AddressSanitizer and UBSan, in the fuzz build folder (scripts/fuzz-build.sh).
# usage: scripts/fuzz-pictures.sh [SECONDS_PER_FORMAT] [FORMATS...]
#   (default 60 s each: bmp ico jpg png gif tif wmp thumb; VANTREL_FUZZ_PARALLEL formats at once)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="$(bash "$repo/scripts/fuzz-build.sh" fuzz_pictures)"
"$repo/fuzz/run.sh" "$build" "$seconds" "$@"
