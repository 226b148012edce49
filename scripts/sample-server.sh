#!/usr/bin/env bash
# Builds and starts the sample server (hv_test_server) for trying the program
# by hand. Arguments go to the server, e.g. --listen 127.0.0.1:7001 or
# --root ~/somewhere. It may be started together with scripts/run.sh: the
# two builds take turns.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh hv_test_server
exec "${HV_BUILD_DIR:-build}/testsupport/hv_test_server" "$@"
