#!/usr/bin/env bash
# Installs what the program needs, builds it, and starts Vantrel in its data folder:
# ${VANTREL_DATA:-$HOME/Vantrel}, created on first use. The program keeps its tables, its
# folders, its lock, its settings and its peer key in the folder it is started in.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/install-deps.sh" app
# Warnings stay warnings here: a newer compiler than ours must not stop the program from building.
VANTREL_TARGETS="vantrel vantrel-wmp-helper" bash "$repo/scripts/build.sh" -DVANTREL_WERROR=OFF
build="${VANTREL_BUILD:-$repo/build}"
build="$(cd "$build" && pwd)"
data="${VANTREL_DATA:-$HOME/Vantrel}"
mkdir -p "$data"
cd "$data"
echo "run-app: data folder $(pwd)"
export QT_MEDIA_BACKEND=gstreamer
exec "$build/bin/vantrel"
