#!/usr/bin/env bash
# The RGBA decode beside its floor and the peer readers (stb_image, SDL2,
# OpenCV, gdk-pixbuf, Pillow) in one run, pinned to one core; rewrites the
# RGBA section of docs/benchmarks.md from that run.
# Usage: bench/rgba-peers.sh [ROUNDS]
#   BENCH_CPU  the core to pin to (default: the last one)
#   BENCH_DIR  where the generated images go (default: the system's temp dir)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build bench

rounds="${1:-11}"
cpu="${BENCH_CPU:-$(($(nproc) - 1))}"
build=build/bench-rgba
doc=docs/benchmarks.md
begin='<!-- measured by bench/rgba-peers.sh: begin -->'
end='<!-- measured by bench/rgba-peers.sh: end -->'

cmake --preset release -B "$build" -DIMAGECODEC_BUILD_BENCHMARKS=ON -DIMAGECODEC_BUILD_TESTS=OFF \
  -DIMAGECODEC_BUILD_VIEWER=OFF -DIMAGECODEC_BUILD_FUZZERS=OFF > /dev/null
cmake --build "$build" --target imagecodec_rgba_bench

command=(taskset -c "$cpu" "$build/bench/imagecodec_rgba_bench" --rounds "$rounds")
[ -n "${BENCH_DIR:-}" ] && command+=(--dir "$BENCH_DIR")
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
"${command[@]}" > "$build/rgba.md"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

section="$build/section.md"
{
  echo "$begin"
  echo
  echo "Run of $started on this machine:"
  echo
  echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; kernel $(uname -r); $(g++ --version | head -1)"
  echo "- Peers: $(dpkg-query -W -f='${Package} ${Version}, ' libstb-dev libsdl2-dev libopencv-imgcodecs-dev libgdk-pixbuf-2.0-dev python3-pil 2> /dev/null | sed 's/, $//')"
  echo "- Images in: $(df -T "${BENCH_DIR:-${TMPDIR:-/tmp}}" | awk 'NR == 2 {print $2}') file system (${BENCH_DIR:-${TMPDIR:-/tmp}}); page cache warm (one untimed round first)"
  echo "- Load average (1, 5, 15 min): $load_before at the start, $load_after at the end"
  echo "- Command: \`bench/rgba-peers.sh $rounds\`, which runs \`${command[*]}\`"
  echo
  cat "$build/rgba.md"
  echo
  echo "$end"
} > "$section"

bench/replace-section.sh "$doc" "$begin" "$end" "$section" "RGBA decode of every common variant, beside the peers"
echo "Wrote $doc"
