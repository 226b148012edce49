#!/usr/bin/env bash
# Builds the program and starts it. The first start builds everything the
# program needs, which takes a minute or two.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh hvui
exec "${HV_BUILD_DIR:-build}/hvui/hvui" "$@"
