#!/usr/bin/env bash
# Configures and builds the project into ${VANTREL_BUILD:-<repo>/build}.
# VANTREL_JOBS limits the parallel compile jobs (default: every core); VANTREL_TARGETS names
# the targets to build (default: all of them).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTREL_BUILD:-$repo/build}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${VANTREL_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "${VANTREL_JOBS:-$(nproc)}" "${targets[@]}"
