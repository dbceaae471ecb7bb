#!/usr/bin/env bash
# Builds the Debian package of the viewer and the library, installing the
# Debian packages that takes when they are missing (CMake, Ninja and a
# compiler, the viewer's GL, GLU and GLUT headers, and dpkg-dev and file for
# CPack), in build/package, and says where the package is:
#   scripts/package.sh
#   apt-get install ./build/package/bmpview_VERSION_ARCH.deb   (as root)
# apt-get, unlike dpkg -i, also installs the GL runtime libraries the
# package depends on.
#   IMAGECODEC_JOBS  build jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build viewer package
build=build/package
cmake --preset release -B "$build" -DIMAGECODEC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" ${IMAGECODEC_JOBS:+-j "$IMAGECODEC_JOBS"}
rm -f "$build"/bmpview_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/bmpview_*.deb)
[ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
echo "package.sh: built ${debs[0]}; install it with: apt-get install ./${debs[0]}"
