#!/usr/bin/env bash
# Start-up time of bmpview on an 8190 x 8192 24-bit image (192 MiB) under a
# private Xvfb: from starting the program to its window showing the picture.
# The window is sampled every few milliseconds, so the figure is an upper
# bound by about one sample.
# Usage: bench/viewer-startup.sh BMPVIEW [RUNS]
set -euo pipefail
"$(dirname "$0")/../scripts/install-deps.sh" run test
viewer="$(realpath "$1")"
runs="${2:-5}"
work="$(mktemp -d)"
display=":$((500 + $$ % 400))"
xvfb_pid=""
viewer_pid=""
cleanup() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2> /dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One colour everywhere, blue 40, green 200, red 90, so that any sample of the
# picture tells it apart from the background.
python3 - "$work/big.bmp" << 'PY'
import struct, sys
width, height = 8190, 8192
line = bytes([40, 200, 90]) * width
row = line + bytes((4 - len(line) % 4) % 4)
size = len(row) * height
with open(sys.argv[1], "wb") as out:
    out.write(b"BM" + struct.pack("<IHHI", 54 + size, 0, 0, 54))
    out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, size, 2835, 2835, 0, 0))
    out.write(row * height)
PY
cat "$work/big.bmp" > /dev/null  # into the page cache

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  xdpyinfo -display "$display" > /dev/null 2>&1 && break
  sleep 0.05
done
export DISPLAY="$display"

for run in $(seq "$runs"); do
  start=$(date +%s%N)
  "$viewer" "$work/big.bmp" > /dev/null 2>&1 &
  viewer_pid=$!
  shown=""
  while [ -z "$shown" ]; do
    window="$(xdotool search --name bmpview 2> /dev/null | head -1 || true)"
    if [ -n "$window" ]; then
      pixel="$(import -window "$window" -crop 1x1+200+150 -depth 8 txt:- 2> /dev/null | tail -1 || true)"
      case "$pixel" in *"(90,200,40"*) shown=yes ;; esac
    fi
    kill -0 "$viewer_pid" 2> /dev/null || { echo "bmpview ended early" >&2; exit 1; }
  done
  stop=$(date +%s%N)
  echo "run $run: $(((stop - start) / 1000000)) ms from start to the picture on the screen"
  kill "$viewer_pid"
  wait "$viewer_pid" 2> /dev/null || true
  viewer_pid=""
done
