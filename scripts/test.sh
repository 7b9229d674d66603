#!/usr/bin/env bash
# Builds everything and runs every test (unit, integration and the offscreen window tests),
# first in the normal build, then again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the native Windows build with its tests under wine
# (scripts/test-windows.sh). Extra arguments go to every ctest run.
# TALVANE_TEST_PRESETS="default" (or "asan", or "windows", or any list of them) runs those only.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh --test
# The serial tests talk to real pseudo-terminals within the line's own time-outs (tens of ms),
# and the wine tests start real processes: on a loaded 2-core machine one can miss its time
# once. A failed test is run once more; a real fault fails both times.
retry=(--repeat until-pass:2)
for preset in ${TALVANE_TEST_PRESETS:-default asan windows}; do
  echo "== Tests, $preset build"
  start=$(date +%s)
  if [ "$preset" = windows ]; then
    ./scripts/test-windows.sh "${retry[@]}" "$@"
  else
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" "${retry[@]}" "$@"
  fi
  echo "== Tests, $preset build: $(($(date +%s) - start)) s"
done
