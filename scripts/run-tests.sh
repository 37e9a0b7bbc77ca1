#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (Xvfb and the test mail
# servers are started here). Exits non-zero when a test fails.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/install-deps.sh" tests
bash "$repo/scripts/build.sh"
build="${VANTREL_BUILD:-$repo/build}"
source "$repo/scripts/xvfb.sh"
export QT_MEDIA_BACKEND=gstreamer
cd "$build"
jobs="$(nproc)"
ctest --output-on-failure --timeout 600 -j "$jobs"
