#!/usr/bin/env bash
# Configures and builds with the default preset (build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default "$@"
