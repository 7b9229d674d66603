#!/usr/bin/env bash
# Takes a picture of the main window: builds Talvane if needed, runs it on the default
# example station (nordal-halden-wheel) on a virtual X display and writes the window to
# docs/images/main-window.png (or the file given).
#
#   scripts/screenshot.sh [OUTPUT.png]
#   scripts/screenshot.sh --windows [OUTPUT.png]
#
# --windows takes the native Windows window instead (talvane.exe of the windows preset, under
# wine in a throw-away prefix, inside a wine virtual desktop so that its caption is drawn) and
# writes docs/images/main-window-windows.png. Either way the station runs from a neutral
# directory, so that no path of this machine shows in the picture.
#
# TALVANE_BUILD_DIR picks an existing build directory instead of build/default (build/windows).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
example="nordal-halden-wheel"
windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi

if [ "$windows" = 1 ]; then
  out="$(realpath -m "${1:-$root/docs/images/main-window-windows.png}")"
  "$root/scripts/deps.sh" --screenshot --windows
  if [ -n "${TALVANE_BUILD_DIR:-}" ]; then
    build="$(realpath "$TALVANE_BUILD_DIR")"
  else
    build="$root/build/windows"
    (cd "$root" && cmake --preset windows >/dev/null)
  fi
  cmake --build "$build" --target talvane talvane-peer
  mkdir -p "$(dirname "$out")"

  WINEPREFIX="$(mktemp -d -t talvane-shot-wine.XXXXXX)"
  export WINEPREFIX WINEDEBUG=-all TALVANE_IPC_NAMESPACE="shot$$" TALVANE_SHOT="$out"
  # The programs and the station on the prefix's own C: drive.
  export TALVANE_HOME="$WINEPREFIX/drive_c/Talvane"
  mkdir -p "$TALVANE_HOME/$example"
  cp "$build/src/talvane.exe" "$build/src/talvane-peer.exe" "$TALVANE_HOME/"
  cp -r "$root/examples/$example/." "$TALVANE_HOME/$example/"
  export TALVANE_STATION="$TALVANE_HOME/$example"
  trap 'rm -rf "$WINEPREFIX"' EXIT
  xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    set -euo pipefail
    wineserver -p >/dev/null 2>&1
    trap "wineserver -k 2>/dev/null || true" EXIT
    wineboot -i >/dev/null 2>&1
    cd "$TALVANE_STATION"
    # The coordinator makes the message area (else a prompt says stand-alone) and keeps it
    # while its standard input stays open.
    steps="$(mktemp -u)"
    mkfifo "$steps"
    trap "rm -f \"$steps\"; wineserver -k 2>/dev/null || true" EXIT
    wine "C:\Talvane\talvane-peer.exe" --create --script - <"$steps" >peer.out 2>&1 &
    exec 3>"$steps"
    echo "echo ready" >&3
    for _ in $(seq 1 120); do grep -q ready peer.out 2>/dev/null && break; sleep 0.5; done
    wine explorer /desktop=Talvane,1600x1000 "C:\Talvane\talvane.exe" >/dev/null 2>&1 &
    # The desktop is one colour until the main window is up; then the trimmed shot is the window.
    for _ in $(seq 1 120); do
      sleep 1
      import -window root -trim +repage "$TALVANE_SHOT"
      [ "$(identify -format %w "$TALVANE_SHOT")" -gt 600 ] && break
    done
    sleep 2  # lets the log list fill
    import -window root -trim +repage "$TALVANE_SHOT"
    exec 3>&-
    rm -f "$steps" peer.out
    if [ "$(identify -format %w "$TALVANE_SHOT")" -le 600 ]; then
      echo "The main window did not come up (a start-up prompt?); see $TALVANE_SHOT" >&2
      exit 1
    fi
  '
  echo "Wrote $out ($(identify -format '%wx%h' "$out"))"
  exit 0
fi

out="$(realpath -m "${1:-$root/docs/images/main-window.png}")"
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
# The station and its log file are removed again at the end, and /tmp/talvane with them
# when this run made it.
station="/tmp/talvane/$example"
made_parent=0
[ -d /tmp/talvane ] || made_parent=1
rm -rf "$station"
mkdir -p "$station" "$(dirname "$out")"
cp -r "$root/examples/$example/." "$station/"

# Named objects of its own, so that a Talvane already running on this machine is not met,
# with the message area made as the coordinator makes it (else a prompt says stand-alone).
export TALVANE_IPC_NAMESPACE="shot$$"
cleanup() {
  rm -f /dev/shm/"$TALVANE_IPC_NAMESPACE".*
  rm -rf "$station"
  if [ "$made_parent" -eq 1 ]; then rmdir /tmp/talvane 2>/dev/null || true; fi
}
trap cleanup EXIT
"$build/src/talvane-peer" --create -e status >/dev/null
export TALVANE_BIN="$build/src/talvane" TALVANE_SHOT="$out" TALVANE_STATION="$station"
xvfb-run -a -s "-screen 0 1400x1100x24" bash -c '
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
