#!/usr/bin/env bash
# Installs what is missing, configures and builds the given targets in the
# build folder (HV_BUILD_DIR, default "build"). Two runs at once, such as the
# sample server and the program started one after the other, take turns: the
# second waits for the first build to end, then finds little left to do.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${HV_BUILD_DIR:-build}
mkdir -p "$build"
exec 9>"$build/.build.lock"
if ! flock -n 9; then
  echo "waiting for the build that is already running in $build ..." >&2
  flock 9
fi

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "$@"
