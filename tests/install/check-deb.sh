#!/usr/bin/env bash
# Builds the Debian package from the build tree in a temporary directory and
# checks its control fields and its file list.
# Usage: check-deb.sh BUILD_DIR LIBDIR VERSION
set -euo pipefail
build="$1" libdir="$2" version="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work, found: ${debs[*]}"
deb="${debs[0]}"
[ "$(basename "$deb")" = "bmpview_${version}_$(dpkg --print-architecture).deb" ] || fail "file name $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = bmpview ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ "$(field Maintainer)" = "imagecodec developers <maintainers@users.noreply.c-seed-1cead6b0.example>" ] \
  || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
# Computed by dpkg-shlibdeps from what the program links.
depends="$(field Depends)"
for library in libc6 libstdc++6 libglu1 libglut; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

dpkg-deb --contents "$deb" | awk '{ print $6 }' >"$work/contents"
while read -r path; do
  grep -qxF "./usr/$path" "$work/contents" || { cat "$work/contents"; fail "the package lacks /usr/$path"; }
done <<EOT
bin/bmpview
$libdir/libimagecodec.a
include/imagecodec/Bmp.h
$libdir/cmake/imagecodec/imagecodecConfig.cmake
$libdir/cmake/imagecodec/imagecodecConfigVersion.cmake
$libdir/cmake/imagecodec/imagecodecTargets.cmake
$libdir/pkgconfig/imagecodec.pc
share/applications/bmpview.desktop
share/icons/hicolor/scalable/apps/bmpview.svg
share/man/man1/bmpview.1.gz
share/bmpview/Earth_10.bmp
EOT
outside="$(grep -v -e '^\./$' -e '^\./usr/' "$work/contents" || true)"
[ -z "$outside" ] || fail "files outside /usr: $outside"

dpkg-deb --extract "$deb" "$work/root"
file --brief "$work/root/usr/share/man/man1/bmpview.1.gz" | grep -q '^gzip compressed' || fail "the manual page is not gzip-compressed"
file --brief "$work/root/usr/bin/bmpview" | grep -q ', stripped' || fail "bmpview is not stripped"

echo "$(basename "$deb"): fields and file list as expected; Depends: $depends"
