#!/usr/bin/env bash
# Runs the benchmarks of the performance report, each figure next to the baseline measured in
# the same run, and prints the report table; it is also written to BUILD/bench-report.md, with
# each program's full output in BUILD/bench-report.log. About one and a half minutes.
#
#   scripts/bench.sh              installs what is missing, builds build/default, runs
#   scripts/bench.sh BUILD_DIR    brings the benchmarks of an existing build up to date, runs
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# > 1)) || [[ "${1:-}" == -* ]]; then
  echo "Usage: scripts/bench.sh [BUILD_DIR]" >&2
  exit 2
fi
if (($# == 0)); then
  ./scripts/build.sh >/dev/null
  build=build/default
else
  build=$1
  cmake --build "$build" --target talvane bench_round_trip bench_station_log bench_pulse_accuracy \
    bench_pulse_traffic >/dev/null
fi

report=$build/bench-report.md
log=$build/bench-report.log
: >"$log"

rows=()
# Runs one benchmark; its report rows are kept, all of its output goes to the log.
run() {
  echo "== $*" >>"$log"
  local out
  if ! out=$("$build/bench/$1" "${@:2}" 2>>"$log"); then
    echo "$out" >>"$log"
    echo "bench.sh: $1 failed; see $log" >&2
    exit 1
  fi
  echo "$out" >>"$log"
  while IFS= read -r line; do rows+=("${line#REPORT }"); done < <(grep '^REPORT |' <<<"$out")
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run bench_round_trip --startup 10 --report
run bench_station_log --versus-spdlog --report
run bench_pulse_accuracy --rounds 6 --report
run bench_pulse_traffic --rounds 8 --report

{
  echo "Benchmark report, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git describe --always --dirty 2>/dev/null || echo '?')"
  echo "$(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), Linux $(uname -r);" \
    "load average $load_before at the start"
  echo
  echo "| figure | measured | baseline, same run | ratio | goal | | load average after it |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} | tee "$report"
echo
echo "Written to $report (full output in $log)"
