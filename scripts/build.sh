#!/usr/bin/env bash
# Configures and builds the project into ${VANTREL_BUILD:-<repo>/build}.
# VANTREL_JOBS limits the parallel compile jobs (default: every core).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTREL_BUILD:-$repo/build}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" --parallel "${VANTREL_JOBS:-$(nproc)}"
