#!/usr/bin/env bash
# Builds everything and runs every test (unit, integration and the offscreen window tests),
# first in the normal build, then again built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Extra arguments go to both ctest runs.
# TALVANE_TEST_PRESETS="default" (or "asan") runs one of the two only.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh --test
for preset in ${TALVANE_TEST_PRESETS:-default asan}; do
  echo "== Tests, $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" "$@"
done
