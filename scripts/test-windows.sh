#!/usr/bin/env bash
# Builds the native Windows programs (windows preset: mingw-w64) and runs their tests under
# wine in a private, throw-away prefix on a virtual display (xvfb-run). Between the two, the
# 32-bit build (windows-x86 preset): its programs, vendor stand-ins and installer are built and
# checked by reading them (file format, imports, exports), never run: the build machines run no
# 32-bit code.
# Usage: scripts/test-windows.sh [ctest arguments...]
# Installs what is missing first (scripts/deps.sh --windows). Prints the time of each stage.
set -euo pipefail
cd "$(dirname "$0")/.."

stage_start=0
stage() { stage_start=$(date +%s%N); echo "== $1"; }
stage_done() {
  local ds=$((($(date +%s%N) - stage_start) / 100000000))
  echo "== $1: $((ds / 10)).$((ds % 10)) s"
}

if [ -z "${TALVANE_WINE_STAGE:-}" ]; then
  stage deps
  scripts/deps.sh --windows
  stage_done deps

  # skyscan-sim is a Linux program (a pseudo-terminal); the tests under wine reach it through a
  # COM port linked to it. Only its own few files are built, in a host build of their own.
  stage host-tools
  cmake -S . -B build/windows-host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVANE_BUILD_GUI=OFF \
    -DTALVANE_BUILD_TESTS=OFF -DTALVANE_BUILD_BENCH=OFF >/dev/null
  cmake --build build/windows-host --target skyscan-sim -j"${TALVANE_JOBS:-2}"
  stage_done host-tools

  stage build
  cmake --preset windows -DTALVANE_HOST_SKYSCAN_SIM="$PWD/build/windows-host/src/skyscan-sim" >/dev/null
  cmake --build --preset windows -j"${TALVANE_JOBS:-2}"
  stage_done build

  # Only what the 32-bit build has: the programs, the stand-ins and the installer, no tests.
  stage build-x86
  cmake --preset windows-x86 >/dev/null
  cmake --build --preset windows-x86 -j"${TALVANE_JOBS:-2}"
  rm -f build/windows-x86/package/talvane-*-win32.exe
  cpack -G NSIS --config build/windows-x86/CPackConfig.cmake -B build/windows-x86/package >/dev/null
  installers=(build/windows-x86/package/talvane-*-win32.exe)
  scripts/check-windows-binaries.sh i686-w64-mingw32-objdump programs pei-i386 "${installers[@]}"
  echo "Built and checked: ${installers[*]}"
  stage_done build-x86

  # The rest on a virtual display of its own: wine's clipboard works through the display.
  exec env TALVANE_WINE_STAGE=1 xvfb-run -a "$0" "$@"
fi

stage prefix
WINEPREFIX="$(mktemp -d -t talvane-wine.XXXXXX)"
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# One server for the whole run (started first, so that wineboot uses it too): each test
# program then starts in a fraction of a second.
wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1
stage_done prefix

stage tests
status=0
# As many tests at once as there are cores this run may use; a -j among the arguments wins.
ctest --preset windows -j "${TALVANE_TEST_JOBS:-$(nproc)}" "$@" || status=$?
stage_done tests
exit "$status"
