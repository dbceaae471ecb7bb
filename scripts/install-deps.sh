#!/usr/bin/env bash
# Installs the Debian packages that a task needs, only those that are missing.
# Usage: scripts/install-deps.sh GROUP...
#   build     the library: a C++ compiler, CMake and Ninja
#   viewer    bmpview's OpenGL, GLU and GLUT headers and the Mesa drivers it draws with
#   headless  scripts/run.sh without a display: a private X server, xdotool, ImageMagick
#   test      everything the tests need beyond build and viewer
#   package   what building the Debian package needs beyond build and viewer
#   fuzz      clang and its libFuzzer runtime
#   lint      clang-tidy (the lint preset)
#   bench     the benchmarks' peers (stb_image, SDL2, OpenCV, gdk-pixbuf, Pillow) and chart
#   viewer-bench  the viewer start-up benchmark's peer viewers
#   fresh     the fresh-machine check (mmdebstrap; git to clone the checkout)
set -euo pipefail

packages_for() {
  case "$1" in
    build)    echo "cmake ninja-build g++" ;;
    viewer)   echo "libgl-dev libglu1-mesa-dev freeglut3-dev libgl1-mesa-dri" ;;
    headless) echo "xvfb xdotool imagemagick" ;;
    test)     echo "libgtest-dev xvfb libx11-dev libxtst-dev python3 python3-pil pkg-config libstb-dev
                    imagemagick netpbm desktop-file-utils man-db xdg-utils dpkg-dev file lintian mount strace
                    e2fsprogs dosfstools fusefat exfatprogs exfat-fuse python3-fusepy" ;;
    package)  echo "dpkg-dev file" ;;
    # The unversioned runtime package follows the release's default clang
    # (14 on Debian 12, 19 on Debian 13), so apt picks the matching one.
    fuzz)     echo "clang libclang-rt-dev" ;;
    lint)     echo "clang-tidy" ;;
    bench)    echo "libstb-dev pkg-config gnuplot-nox libsdl2-dev libopencv-imgcodecs-dev libopencv-imgproc-dev
                    libgdk-pixbuf-2.0-dev python3 python3-pil" ;;
    viewer-bench) echo "feh nsxiv imv xvfb x11-utils libx11-dev gnuplot-nox python3" ;;
    fresh)    echo "mmdebstrap git" ;;
    *) echo "unknown package group: $1" >&2; exit 2 ;;
  esac
}

missing=()
for group in "$@"; do
  for package in $(packages_for "$group"); do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
