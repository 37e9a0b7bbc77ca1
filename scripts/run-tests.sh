#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (Xvfb and the test mail
# servers are started here). Exits non-zero when a test fails.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/install-deps.sh" tests
# CI holds the build to the project's warnings: any warning fails it.
bash "$repo/scripts/build.sh" -DVANTREL_WERROR=ON
# The second compiler: every translation unit through clang, its warnings as errors too.
bash "$repo/scripts/clang-check.sh"
build="${VANTREL_BUILD:-$repo/build}"
source "$repo/scripts/xvfb.sh"
export QT_MEDIA_BACKEND=gstreamer
# The machine has no sound card: GStreamer would fall back to a JACK client, whose lock in
# shared memory, left held by a killed test, makes every later music player wait for ever.
export GST_PLUGIN_FEATURE_RANK="jackaudiosink:NONE,jackaudiosrc:NONE${GST_PLUGIN_FEATURE_RANK:+,$GST_PLUGIN_FEATURE_RANK}"
cd "$build"
jobs="$(nproc)"
ctest --output-on-failure --timeout 600 -j "$jobs"
