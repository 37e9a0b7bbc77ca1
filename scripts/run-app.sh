#!/usr/bin/env bash
# Installs what the program needs, builds it, and starts Vantrel in its data folder:
# ${VANTREL_DATA:-$HOME/Vantrel}, created on first use. The program keeps its tables, its
# folders, its lock, its settings and its peer key in the folder it is started in.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/install-deps.sh" app
# Warnings stay warnings here: a newer compiler than ours must not stop the program from building.
# The program keeps a build folder of its own, so that the test build (warnings as errors) and
# this one never reconfigure each other and rebuild everything.
build="${VANTREL_APP_BUILD:-$repo/build-app}"
VANTREL_BUILD="$build" VANTREL_TARGETS="vantrel vantrel-wmp-helper" bash "$repo/scripts/build.sh" -DVANTREL_WERROR=OFF
build="$(cd "$build" && pwd)"
data="${VANTREL_DATA:-$HOME/Vantrel}"
mkdir -p "$data"
cd "$data"
echo "run-app: data folder $(pwd)"
export QT_MEDIA_BACKEND=gstreamer
exec "$build/bin/vantrel"
