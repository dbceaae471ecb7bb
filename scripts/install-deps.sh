#!/usr/bin/env bash
# Installs the Debian packages that a task needs, only those that are missing.
# Usage: scripts/install-deps.sh GROUP...   (groups: build run test fuzz bench package)
set -euo pipefail

packages_for() {
  case "$1" in
    build)   echo "cmake ninja-build g++ pkg-config libgl-dev libglu1-mesa-dev freeglut3-dev" ;;
    run)     echo "xvfb x11-apps imagemagick xdotool libgl1-mesa-dri" ;;
    test)    echo "libgtest-dev xvfb xdotool x11-utils libx11-dev libxtst-dev python3 python3-pil libgl1-mesa-dri" ;;
    fuzz)    echo "clang libclang-rt-14-dev" ;;
    bench)   echo "libbenchmark-dev libstb-dev gnuplot-nox" ;;
    package) echo "dpkg-dev file desktop-file-utils man-db" ;;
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
