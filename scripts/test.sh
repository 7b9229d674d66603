#!/usr/bin/env bash
# Builds everything and runs every test (unit, integration and the offscreen window tests).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh --test
./scripts/build.sh
ctest --preset default "$@"
