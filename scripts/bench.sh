#!/usr/bin/env bash
# Builds the benchmark, runs it pinned to one core, and rewrites the measured
# part of docs/benchmarks.md and the chart docs/benchmarks.png from that one run.
# Usage: scripts/bench.sh [ROUNDS]
#   BENCH_CPU  the core to pin to (default: the last one)
#   BENCH_DIR  where the generated images go (default: the system's temp dir)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build bench

rounds="${1:-21}"
cpu="${BENCH_CPU:-$(($(nproc) - 1))}"
build=build/bench-release
doc=docs/benchmarks.md
chart=docs/benchmarks.png
begin='<!-- measured by scripts/bench.sh: begin -->'
end='<!-- measured by scripts/bench.sh: end -->'

cmake --preset release -B "$build" -DIMAGECODEC_BUILD_BENCHMARKS=ON -DIMAGECODEC_BUILD_TESTS=OFF \
  -DIMAGECODEC_BUILD_VIEWER=OFF -DIMAGECODEC_BUILD_FUZZERS=OFF > /dev/null
cmake --build "$build" --target imagecodec_bench

command=(taskset -c "$cpu" "$build/bench/imagecodec_bench" --rounds "$rounds" --data "$build/benchmarks.dat")
[ -n "${BENCH_DIR:-}" ] && command+=(--dir "$BENCH_DIR")
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
"${command[@]}" > "$build/benchmarks.md"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
gnuplot -e "datafile='$build/benchmarks.dat'; outfile='$chart'" bench/chart.gp

section="$build/section.md"
{
  echo "$begin"
  echo
  echo "Run of $started on this machine:"
  echo
  echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores ($(lscpu | sed -n 's/^Hypervisor vendor: *//p' | sed 's/^\(..*\)$/virtual machine on \1, /')L2 $(lscpu | sed -n 's/^L2 cache: *//p'), L3 $(lscpu | sed -n 's/^L3 cache: *//p'))"
  echo "- Memory: $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo); kernel $(uname -r); $(g++ --version | head -1); transparent huge pages: $(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
  echo "- Images in: $(df -T "${BENCH_DIR:-${TMPDIR:-/tmp}}" | awk 'NR == 2 {print $2}') file system (${BENCH_DIR:-${TMPDIR:-/tmp}}); page cache warm (one untimed round first)"
  echo "- Load average (1, 5, 15 min): $load_before at the start, $load_after at the end"
  echo "- Command: \`scripts/bench.sh $rounds\`, which runs \`${command[*]}\`"
  echo
  cat "$build/benchmarks.md"
  echo
  echo "![Median time as a multiple of the floor](benchmarks.png)"
  echo
  echo "$end"
} > "$section"

bench/replace-section.sh "$doc" "$begin" "$end" "$section"
echo "Wrote $doc and $chart"
