#!/usr/bin/env bash
# Runs a cross-built Windows program under wine: the windows preset's test emulator. It runs
# only inside a private prefix that the caller made (scripts/test-windows.sh), never in the
# user's own ~/.wine, where a test could meet real COM ports or another run's objects.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
  echo "wine-run.sh: set WINEPREFIX to a private prefix (scripts/test-windows.sh makes one)" >&2
  exit 2
fi
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
