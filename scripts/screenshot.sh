#!/usr/bin/env bash
# Takes a picture of the main window: builds Talvane if needed, runs it on the default
# example station (nordal-halden-wheel) on a virtual X display and writes the window to
# docs/images/main-window.png (or the file given).
#
#   scripts/screenshot.sh [OUTPUT.png]
#
# TALVANE_BUILD_DIR picks an existing build directory instead of build/default.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/images/main-window.png}")"
example="nordal-halden-wheel"

"$root/scripts/deps.sh" --screenshot
if [ -n "${TALVANE_BUILD_DIR:-}" ]; then
  build="$(realpath "$TALVANE_BUILD_DIR")"
  cmake --build "$build" --target talvane talvane-peer
else
  build="$root/build/default"
  "$root/scripts/build.sh" --target talvane talvane-peer
fi

# A neutral directory: the log shows paths under the station's, and no path of the build
# machine belongs in a picture.
station="/tmp/talvane/$example"
rm -rf "$station"
mkdir -p "$station" "$(dirname "$out")"
cp -r "$root/examples/$example/." "$station/"

# Named objects of its own, so that a Talvane already running on this machine is not met,
# with the message area made as the coordinator makes it (else a prompt says stand-alone).
export TALVANE_IPC_NAMESPACE="shot$$"
trap 'rm -f /dev/shm/"$TALVANE_IPC_NAMESPACE".*' EXIT
"$build/src/talvane-peer" --create -e status >/dev/null
export TALVANE_BIN="$build/src/talvane" TALVANE_SHOT="$out" TALVANE_STATION="$station"
xvfb-run -a -s "-screen 0 1400x950x24" bash -c '
  set -euo pipefail
  cd "$TALVANE_STATION"
  "$TALVANE_BIN" >/dev/null 2>&1 &
  pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  # The root window is black until the main window is up; then the trimmed shot is the window.
  for _ in $(seq 1 60); do
    sleep 0.5
    import -window root -trim +repage "$TALVANE_SHOT"
    [ "$(identify -format %w "$TALVANE_SHOT")" -gt 600 ] && break
  done
  sleep 1  # lets the log list fill
  import -window root -trim +repage "$TALVANE_SHOT"
  if [ "$(identify -format %w "$TALVANE_SHOT")" -le 600 ]; then
    echo "The main window did not come up (a start-up prompt?); see $TALVANE_SHOT" >&2
    exit 1
  fi
'
echo "Wrote $out ($(identify -format '%wx%h' "$out"))"
