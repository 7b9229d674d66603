#!/usr/bin/env bash
# Verifies the rendered system and user units (UNITS/system, UNITS/user) with systemd-analyze.
# Any complaint fails: systemd-analyze exits 0 on unknown keys and unparsable values and only
# says so. Exits 77 (skipped) when it cannot verify even a trivial unit on this machine.
#
#   test-units.sh UNITS SCRATCH
set -uo pipefail
units=$1 scratch=$2

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze not found (Debian package systemd): skipped"
  exit 77
fi
rm -rf "$scratch"
mkdir -p "$scratch/runtime"
chmod 700 "$scratch/runtime"
# A user manager needs a runtime directory, even only to verify.
export XDG_RUNTIME_DIR="$scratch/runtime"
printf '[Service]\nExecStart=/bin/true\n' >"$scratch/probe.service"

verified=0 failed=0
for scope in system user; do
  flags=(--man=no)
  [ "$scope" = user ] && flags+=(--user)
  if ! out=$(systemd-analyze "${flags[@]}" verify "$scratch/probe.service" 2>&1) || [ -n "$out" ]; then
    echo "systemd-analyze cannot verify $scope units here: $out"
    continue
  fi
  verified=$((verified + 1))
  out=$(systemd-analyze "${flags[@]}" verify "$units/$scope/talvane.service" 2>&1)
  rc=$?
  if [ $rc -ne 0 ] || [ -n "$out" ]; then
    echo "$scope unit $units/$scope/talvane.service:"
    echo "$out"
    failed=1
  fi
done
[ $verified -eq 0 ] && exit 77
exit $failed
