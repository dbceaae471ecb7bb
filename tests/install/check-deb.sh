#!/usr/bin/env bash
# Builds the Debian package from the build tree in a temporary directory and
# checks its control fields, its file list and the files Debian asks of
# every package (copyright, changelog).
# Usage: check-deb.sh BUILD_DIR LIBDIR VERSION
set -euo pipefail
build="$1" libdir="$2" version="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/deb.sh"
make_deb "$build" "$version"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = bmpview ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ "$(field Maintainer)" = "imagecodec maintainers <maintainers@imagecodec.example>" ] \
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
share/doc/bmpview/copyright
share/doc/bmpview/changelog.gz
EOT
outside="$(grep -v -e '^\./$' -e '^\./usr/' "$work/contents" || true)"
[ -z "$outside" ] || fail "files outside /usr: $outside"

dpkg-deb --extract "$deb" "$work/root"
file --brief "$work/root/usr/share/man/man1/bmpview.1.gz" | grep -q '^gzip compressed' || fail "the manual page is not gzip-compressed"
file --brief "$work/root/usr/bin/bmpview" | grep -q ', stripped' || fail "bmpview is not stripped"

# The viewer needs a file: its entry is offered for BMP files ("Open With"),
# never as a menu item of its own.
entry="$work/root/usr/share/applications/bmpview.desktop"
grep -qx 'NoDisplay=true' "$entry" || fail "the desktop entry lacks NoDisplay=true"
grep -qE '^MimeType=(.*;)?image/bmp;' "$entry" || fail "the desktop entry lacks MimeType image/bmp"

# The changelog's latest entry is this version; the copyright file is the
# MIT licence, with the sample image's own terms in a paragraph of its own.
doc="$work/root/usr/share/doc/bmpview"
latest="$(gzip -dc "$doc/changelog.gz" | head -n 1)"
[[ "$latest" == "bmpview ($version) "* ]] || fail "the changelog starts with '$latest', not version $version"
grep -qx 'License: Expat' "$doc/copyright" || fail "copyright: no Expat (MIT) licence"
grep -A 2 -x 'Files: data/Earth_10.bmp' "$doc/copyright" | grep -qx 'License: public-domain' \
  || fail "copyright: no public-domain paragraph for data/Earth_10.bmp"

echo "$(basename "$deb"): fields and file list as expected; Depends: $depends"
