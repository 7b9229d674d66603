#!/usr/bin/env bash
# Builds Talvane and runs it on the simulated station, in a working copy of an example
# station directory (build/stations/NAME), so that its log files stay out of the sources.
# The window opens when a display is available; otherwise Talvane runs headless (Ctrl-C
# closes it without ending the log, `kill PID` ends the log and closes it).
#
#   scripts/run.sh [EXAMPLE] [TALVANE OPTIONS...]     EXAMPLE defaults to nordal-halden-wheel
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
example="nordal-halden-wheel"
if [ $# -gt 0 ] && [ -d "$root/examples/$1" ]; then
  example="$1"
  shift
fi

"$root/scripts/build.sh" --target talvane talvane-debugview

station="$root/build/stations/$example"
mkdir -p "$station"
cp -r "$root/examples/$example/." "$station/"
cd "$station"
echo "Station directory: $station"

args=("$@")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  args=(--headless "${args[@]}")
fi
exec "$root/build/default/src/talvane" "${args[@]}"
