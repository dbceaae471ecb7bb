#!/usr/bin/env bash
# Without dpkg-shlibdeps no package may be built: CPack alone would make one
# with no Depends line. dpkg-shlibdeps is hidden in a mount namespace of its
# own (a file without execute permission bound over it), so the machine is
# never changed.
# Usage: check-deb-needs-shlibdeps.sh BUILD_DIR LIBDIR VERSION   (needs root; 77 = skipped)
set -euo pipefail
build="$1"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: hiding dpkg-shlibdeps needs root"; exit 77; }
shlibdeps="$(command -v dpkg-shlibdeps)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

: >"$work/not-a-program"
chmod 644 "$work/not-a-program"
mkdir "$work/out"
status=0
unshare --mount --propagation private bash -c '
  mount --bind "$1" "$2" && exec cpack -G DEB --config "$3/CPackConfig.cmake" -B "$4"' \
  hide "$work/not-a-program" "$shlibdeps" "$build" "$work/out" >"$work/cpack.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || { cat "$work/cpack.log"; fail "cpack succeeded without dpkg-shlibdeps"; }
grep -q 'dpkg-shlibdeps not found (Debian package dpkg-dev)' "$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack failed without naming dpkg-shlibdeps and dpkg-dev"; }
debs="$(find "$work/out" -maxdepth 1 -name '*.deb')"
[ -z "$debs" ] || fail "a package was left behind: $debs"
echo "without dpkg-shlibdeps cpack stops, names dpkg-dev and builds no package"
