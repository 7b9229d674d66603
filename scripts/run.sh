#!/usr/bin/env bash
# Builds Talvane and runs it on the simulated station, in a working copy of an example
# station directory (build/stations/NAME), so that its log files stay out of the sources.
# The window opens when a display is available; otherwise Talvane runs headless (Ctrl-C
# closes it without ending the log, `kill PID` ends the log and closes it). A station with a
# SkyScan head gets skyscan-sim on a pseudo-terminal, and its control file names that port.
#
#   scripts/run.sh [EXAMPLE] [TALVANE OPTIONS...]     EXAMPLE defaults to nordal-halden-wheel;
#                                                     an unknown one lists the examples (exit 2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
example="nordal-halden-wheel"
if [ $# -gt 0 ] && [ -d "$root/examples/$1" ]; then
  example="$1"
  shift
elif [ $# -gt 0 ] && [[ "$1" != -* && "$1" != /* ]]; then
  # Not an option for talvane (those start with - or /): a mistyped example name.
  echo "run.sh: no example station named '$1'; the examples are:" >&2
  for dir in "$root"/examples/*/; do
    [ -f "$dir/TalvaneControlFile.txt" ] && echo "  $(basename "$dir")" >&2
  done
  exit 2
fi

"$root/scripts/build.sh" --target talvane talvane-ctl talvane-debugview talvane-peer skyscan-sim

station="$root/build/stations/$example"
mkdir -p "$station"
cp -r "$root/examples/$example/." "$station/"
cd "$station"
echo "Station directory: $station"

args=("$@")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  args=(--headless "${args[@]}")
fi

# PHType 1: a SkyScan head on a serial port; the simulator plays it on a pseudo-terminal.
if grep -Eq '^PHType[[:space:]]+1([[:space:]]|$)' TalvaneControlFile.txt; then
  model=smartmotor
  grep -Eq '^SkyScan_model[[:space:]]+4([[:space:]]|$)' TalvaneControlFile.txt && model=skyscan4
  coproc SIM { exec "$root/build/default/src/skyscan-sim" --model "$model"; }
  read -r device <&"${SIM[0]}"
  trap 'kill "$SIM_PID" 2>/dev/null' EXIT
  sed -i -E "s|^PHCommPort[[:space:]]+\"[^\"]*\"|PHCommPort         \"$device\"|" TalvaneControlFile.txt
  echo "SkyScan head simulated on $device (skyscan-sim --help tells how to inject faults)"
fi

"$root/build/default/src/talvane" "${args[@]}"
