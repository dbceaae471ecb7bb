#!/usr/bin/env bash
# Configuring the viewer where CMake finds no GL, GLU or GLUT must stop and
# name the Debian package of each.
# Usage: check-viewer-needs.sh SOURCE_DIR GENERATOR
set -euo pipefail
source="$1" generator="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if cmake -S "$source" -B "$work/build" -G "$generator" -DIMAGECODEC_BUILD_TESTS=OFF \
     -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON >"$work/log" 2>&1; then
  cat "$work/log"; fail "configured without GL, GLU and GLUT"
fi
# CMake wraps the message: join its lines first.
message="$(tr -s ' \n' ' ' <"$work/log")"
for package in libgl-dev libglu1-mesa-dev freeglut3-dev; do
  [[ "$message" == *"(Debian package $package)"* ]] || { cat "$work/log"; fail "the message does not name $package"; }
done
echo "without GL, GLU and GLUT the configuration stops naming libgl-dev, libglu1-mesa-dev and freeglut3-dev"
