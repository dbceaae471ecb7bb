#!/usr/bin/env bash
# Builds the viewer (and the library it uses, nothing else) and shows
# data/Earth_10.bmp in it.
# With an X display the viewer simply runs there. Without one, it runs on a
# private Xvfb: the script saves a screenshot of its window to
# build/screenshot.png, closes it with Esc and checks that it exits cleanly.
# The build goes to build/run, apart from the test builds.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# One line per phase here; what the package manager and the build print goes
# to the log.
mkdir -p build
log="$root/build/run.log"
: >"$log"
phase() {  # WHAT COMMAND...
  local what="$1"; shift
  echo "run.sh: $what"
  if ! "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "run.sh: $what failed (details: $log)" >&2
    exit 1
  fi
}
# The tools for a private X server only when there is no display to show on.
phase "installing the missing Debian packages (details: build/run.log)" \
  scripts/install-deps.sh build viewer $([ -n "${DISPLAY:-}" ] || echo headless)
build="$root/build/run"
build_viewer() {
  cmake --preset release -B "$build" -DIMAGECODEC_BUILD_TESTS=OFF &&
    cmake --build "$build" --target bmpview ${IMAGECODEC_JOBS:+-j "$IMAGECODEC_JOBS"}
}
phase "building the viewer in build/run" build_viewer

viewer="$build/src/viewer/bmpview"
cd "$root/data"
if [ -n "${DISPLAY:-}" ]; then
  echo "run.sh: showing data/Earth_10.bmp (Esc closes the window)"
  exec "$viewer"
fi
echo "run.sh: showing data/Earth_10.bmp on a private X server (no display)"

# Every wait below gives up after this many tenths of a second.
attempts=200
screenshot="$root/build/screenshot.png"
work="$(mktemp -d)"
xvfb_pid=""
viewer_pid=""
cleanup() {
  for pid in $viewer_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "run.sh: $*" >&2
  exit 1
}

# Xvfb picks a free display itself and writes its number to descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq "$attempts"); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(cat "$work/display")"
export LIBGL_ALWAYS_SOFTWARE=1

"$viewer" &
viewer_pid=$!

# The title is the program path; this Xvfb holds no other window.
window=""
for _ in $(seq "$attempts"); do
  window="$(xdotool search --onlyvisible --name bmpview 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended before its window appeared"
  sleep 0.1
done
[ -n "$window" ] || fail "no viewer window appeared"

# The window is black until the first frame has been swapped in.
drawn=""
for _ in $(seq "$attempts"); do
  if import -window "$window" "$screenshot" 2>/dev/null &&
     [ "$(convert "$screenshot" -format '%[fx:maxima > 0]' info:)" = 1 ]; then
    drawn=yes
    break
  fi
  sleep 0.1
done
[ -n "$drawn" ] || fail "the viewer drew nothing"

xdotool windowfocus "$window" key Escape
for _ in $(seq "$attempts"); do
  kill -0 "$viewer_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$viewer_pid" 2>/dev/null && fail "the viewer did not exit on Esc"
status=0
wait "$viewer_pid" || status=$?
viewer_pid=""
[ "$status" -eq 0 ] || fail "the viewer exited with status $status"
echo "Screenshot of the viewer window: $screenshot"
