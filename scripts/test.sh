#!/usr/bin/env bash
# Builds everything and runs every test. GUI tests need a display and a
# session bus, so the whole run happens under xvfb-run and dbus-run-session.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${HV_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"

jobs=$(nproc)
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

if [[ -x scripts/fuzz.sh ]]; then
  scripts/fuzz.sh
fi
