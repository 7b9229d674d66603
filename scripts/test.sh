#!/usr/bin/env bash
# Builds everything and runs every test (unit, integration and the offscreen window tests),
# first in the normal build, then again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the native Windows build with its tests under wine
# (scripts/test-windows.sh). Extra arguments go to every ctest run.
# TALVANE_TEST_PRESETS="default" (or "asan", or "windows", or any list of them) runs those only.
# TALVANE_TEST_JOBS sets how many tests run at once (default: the cores this run may use).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh --test
# As many tests at once as there are cores to run them (nproc counts only those that this
# process may use, so a run confined with taskset takes the hint).
jobs=(-j "${TALVANE_TEST_JOBS:-$(nproc)}")
# No test depends on how fast another process or thread is run; a failed test is still run
# once more as a last guard, and every test that needed it is named at the end of its stage.
retry=(--repeat until-pass:2)
log="$(mktemp -t talvane-ctest.XXXXXX)"
trap 'rm -f "$log"' EXIT

# The tests that failed at first and then passed: ctest shows each attempt on a line of its
# own ("Test #n: Name ....***Failed", later "Test #n: Name .... Passed").
needed_retry() {
  local failed passed
  failed=$(sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .*\*\*\*(Failed|Timeout|Exception|Not Run).*$/\1/p' "$1" | sort -u)
  passed=$(sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .* Passed +[0-9.]+ sec.*$/\1/p' "$1" | sort -u)
  comm -12 <(echo "$failed") <(echo "$passed") | sed '/^$/d'
}

# POSIX message queues outlive their processes, and the system allows only 256: the window
# queues of test processes that were killed in earlier runs (their names start with the
# test's process id) would leave this run's coordinators windowless. They are seen only
# through the queue file system, mounted here for a moment where we may.
sweep_dead_test_queues() {
  local dir mounted=0 name pid
  dir=/dev/mqueue
  if ! mountpoint -q "$dir" 2>/dev/null; then
    [ "$(id -u)" -eq 0 ] || return 0
    dir=$(mktemp -d -t talvane-mqueue.XXXXXX)
    mount -t mqueue none "$dir" 2>/dev/null || { rmdir "$dir"; return 0; }
    mounted=1
  fi
  for name in "$dir"/tvtest* "$dir"/tvfuzz*; do
    [ -e "$name" ] || continue
    pid=$(basename "$name" | sed -nE 's/^tv(test|fuzz)([0-9]+)\..*/\2/p')
    [ -n "$pid" ] && [ ! -d "/proc/$pid" ] && rm -f "$name"
  done
  if [ "$mounted" -eq 1 ]; then umount "$dir" && rmdir "$dir"; fi
  return 0
}
sweep_dead_test_queues

for preset in ${TALVANE_TEST_PRESETS:-default asan windows}; do
  echo "== Tests, $preset build"
  start=$(date +%s)
  status=0
  if [ "$preset" = windows ]; then
    ./scripts/test-windows.sh "${jobs[@]}" "${retry[@]}" "$@" 2>&1 | tee "$log" || status=$?
  else
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" "${jobs[@]}" "${retry[@]}" "$@" 2>&1 | tee "$log" || status=$?
  fi
  retried=$(needed_retry "$log")
  if [ -n "$retried" ]; then
    sed 's/^/== Needed the retry: /' <<<"$retried"
  else
    echo "== Needed the retry: none"
  fi
  echo "== Tests, $preset build: $(($(date +%s) - start)) s"
  [ "$status" -eq 0 ] || exit "$status"
done
