#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, when missing.
# Quick when everything is there: it asks dpkg first and calls apt-get only for what lacks.
# --test adds what only the tests use: the Debian package tools (cpack DEB, dpkg-shlibdeps),
# groff for the manual pages and systemd-analyze for the unit files; --screenshot adds
# ImageMagick for scripts/screenshot.sh; --windows adds the mingw-w64 cross compilers (64-bit
# and 32-bit), wine, GoogleTest's source and nsis (makensis, for the installer) for the windows
# and windows-x86 presets (scripts/test-windows.sh).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  qt6-base-dev
  libfli-dev libsystemd-dev
  xvfb xauth
)
for option in "$@"; do
  case "$option" in
    --test) packages+=(dpkg-dev groff-base systemd) ;;
    --screenshot) packages+=(imagemagick) ;;
    --windows) packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools wine64 wine googletest nsis) ;;
    *) echo "Usage: scripts/deps.sh [--test] [--screenshot] [--windows]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
