# Sourced by the package checks: make_deb BUILD_DIR VERSION builds the Debian
# package from the build tree into $work (which the caller made and removes)
# and sets $deb to it.
make_deb() {
  local build="$1" version="$2"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack"; }
  local debs=("$work"/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work, found: ${debs[*]}"
  deb="${debs[0]}"
  [ "$(basename "$deb")" = "bmpview_${version}_$(dpkg --print-architecture).deb" ] || fail "file name $(basename "$deb")"
}
