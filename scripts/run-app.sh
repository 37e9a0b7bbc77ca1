#!/usr/bin/env bash
# Installs what is needed, builds, and starts Vantrel with the current folder as its working
# folder (its tables and folders are created there).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/install-deps.sh"
bash "$repo/scripts/build.sh"
build="${VANTREL_BUILD:-$repo/build}"
export QT_MEDIA_BACKEND=gstreamer
exec "$build/bin/vantrel"
