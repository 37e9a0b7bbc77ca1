#!/usr/bin/env bash
# Starts Vantrel under a private Xvfb in a scratch working folder (or the folder given) and
# saves a screenshot of the whole screen after a few seconds.
# Usage: screenshot.sh OUT.png [WORKDIR] [SECONDS] [xdotool-commands-file]
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "$1")"
work="${2:-$(mktemp -d)}"
wait_s="${3:-4}"
build="${VANTREL_BUILD:-$repo/build}"
unset DISPLAY
source "$repo/scripts/xvfb.sh"
export QT_QPA_PLATFORM=xcb QT_MEDIA_BACKEND=gstreamer
cd "$work"
"$build/bin/vantrel" &
app=$!
sleep "$wait_s"
if [ -n "${4:-}" ]; then
  bash "$4"
  sleep 1
fi
import -window root "$out"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "saved $out"
