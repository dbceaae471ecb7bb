#!/usr/bin/env bash
# Viewer start-up, side by side in one run under a private Xvfb: bmpview, the
# GL floor (bench/GlFloor.cpp), feh, nsxiv and imv, and optionally an earlier
# build of bmpview, on the same images, taking turns, RUNS times each.
#
# For each launch bench/FirstPicture.cpp watches the screen region of the
# viewer's 400 x 300 window at (100, 100) and reports:
#   - first picture: launch until the region holds at least 64 distinct
#     colours. An empty window shows 2 (black and the overlay's white); every
#     image here, the 8-bit grey ones included, has far more than 64 levels in
#     any 400 x 300 part, so the same threshold serves them all;
#   - last change: launch until the region last changed within the 4 s; for
#     bmpview, the full-resolution texture replacing the reduced picture;
#   - VmRSS and VmHWM from /proc/PID/status 4 s after launch.
# Medians of the runs go into the viewer section of docs/benchmarks.md and the
# chart docs/viewer-startup.png.
#
# Usage: bench/viewer-startup.sh [RUNS] [EARLIER_BMPVIEW]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build viewer bench viewer-bench

runs="${1:-5}"
before="${2:-}"
[ -n "$before" ] && before="$(realpath "$before")"
build=build/bench-viewer
doc=docs/benchmarks.md
chart=docs/viewer-startup.png
begin='<!-- measured by bench/viewer-startup.sh: begin -->'
end='<!-- measured by bench/viewer-startup.sh: end -->'

cmake --preset release -B "$build" -DIMAGECODEC_BUILD_BENCHMARKS=ON -DIMAGECODEC_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" --target bmpview bmpview_gl_floor viewer_first_picture write_viewer_images > /dev/null

work="$(mktemp -d)"
display=":$((500 + $$ % 400))"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/write_viewer_images" "$work" > "$work/images.txt"
cat "$work"/*.bmp > /dev/null  # into the page cache

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  xdpyinfo -display "$display" > /dev/null 2>&1 && break
  sleep 0.05
done
export DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1

# NAME|COMMAND, with IMAGE, WIDTH and HEIGHT filled in per image. The peers
# open their window at the same place where they can; feh shows the image at
# its own size, its quickest way; nsxiv and imv fit it to their window.
programs=("bmpview|$build/src/viewer/bmpview IMAGE")
[ -n "$before" ] && programs+=("bmpview before|$before IMAGE")
programs+=(
  "GL floor|$build/bench/bmpview_gl_floor WIDTH HEIGHT"
  "feh|feh --geometry 400x300+100+100 IMAGE"
  "nsxiv|nsxiv -g 400x300+100+100 IMAGE"
  "imv|imv-x11 IMAGE"
)

raw="$build/viewer-startup.raw"
: > "$raw"
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
  while read -r name width height; do
    for entry in "${programs[@]}"; do
      label="${entry%%|*}"
      command="${entry#*|}"
      command="${command//IMAGE/$work/$name}"
      command="${command//WIDTH/$width}"
      command="${command//HEIGHT/$height}"
      # shellcheck disable=SC2086 # the command is split into its words on purpose
      result="$("$build/bench/viewer_first_picture" -- $command 2> /dev/null)"
      echo "$name|$label|$result" >> "$raw"
    done
  done < "$work/images.txt"
  echo "run $run of $runs done" >&2
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

python3 bench/viewer-report.py "$raw" "$build/viewer-startup.dat" > "$build/viewer-startup.md"
gnuplot -e "datafile='$build/viewer-startup.dat'; outfile='$chart'; count=${#programs[@]}" bench/viewer-chart.gp

section="$build/viewer-section.md"
{
  echo "$begin"
  echo
  echo "Run of $started on this machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; Xvfb with Mesa's software renderer (\`LIBGL_ALWAYS_SOFTWARE=1\`); load average $load_before at the start, $load_after at the end."
  echo "Command: \`bench/viewer-startup.sh $runs${before:+ EARLIER_BMPVIEW}\`; median of $runs launches each, taking turns."
  echo
  cat "$build/viewer-startup.md"
  echo
  echo "![First picture and resident memory per viewer](viewer-startup.png)"
  echo
  echo "$end"
} > "$section"

bench/replace-section.sh "$doc" "$begin" "$end" "$section" "Viewer start-up"
echo "Wrote $doc and $chart"
