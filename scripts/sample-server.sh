#!/usr/bin/env bash
# Builds and starts the sample server (hv_test_server) for trying the program
# by hand. Arguments go to the server, e.g. --listen 127.0.0.1:7001.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${HV_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target hv_test_server
exec "$build/testsupport/hv_test_server" "$@"
