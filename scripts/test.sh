#!/usr/bin/env bash
# Builds everything and runs every test (unit, integration and the offscreen window tests),
# first in the normal build, then again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the native Windows build with its tests under wine and the
# 32-bit Windows build, built and checked but not run (scripts/test-windows.sh). Extra
# arguments go to every ctest run.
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

# Named objects outlive a test process that dies without its clean-up (a death test's child,
# a test killed at its time limit): the next process given the same id would meet them, and
# POSIX message queues are limited (256 by default), so window queues left over would leave
# this run's coordinators windowless. Objects of test processes that no longer run (their
# names start with the process id) are removed before the stages; queues are seen only
# through their file system, mounted here for a moment where we may.
sweep_dead_test_objects() {
  local queues mounted=0 name pid
  queues=/dev/mqueue
  if ! mountpoint -q "$queues" 2>/dev/null; then
    queues=""
    if [ "$(id -u)" -eq 0 ]; then
      queues=$(mktemp -d -t talvane-mqueue.XXXXXX)
      if mount -t mqueue none "$queues" 2>/dev/null; then mounted=1; else rmdir "$queues"; queues=""; fi
    fi
  fi
  for name in /dev/shm/tvtest* /dev/shm/tvfuzz* ${queues:+"$queues"/tvtest* "$queues"/tvfuzz*}; do
    [ -e "$name" ] || continue
    pid=$(basename "$name" | sed -nE 's/^tv(test|fuzz)([0-9]+)\..*/\2/p')
    [ -n "$pid" ] && [ ! -d "/proc/$pid" ] && rm -rf "$name"
  done
  if [ "$mounted" -eq 1 ]; then umount "$queues" && rmdir "$queues"; fi
  return 0
}
sweep_dead_test_objects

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
