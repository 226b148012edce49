#!/usr/bin/env bash
# Builds everything and runs every test. GUI tests need a display and a
# session bus, so the whole run happens under xvfb-run and dbus-run-session.
# The display never resets: by default Xvfb resets whenever its last client
# leaves and refuses connections meanwhile, which a GUI test starting between
# two others would meet.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${HV_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"

jobs=$(nproc)
xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" dbus-run-session -- \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

if [[ -x scripts/fuzz.sh ]]; then
  scripts/fuzz.sh
fi
