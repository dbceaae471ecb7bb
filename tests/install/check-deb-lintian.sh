#!/usr/bin/env bash
# Builds the Debian package and checks it with lintian: no error, warning or
# informational tag may be left that is not overridden (with the reason beside
# it) in packaging/lintian-overrides; pedantic and experimental tags are shown.
# Usage: check-deb-lintian.sh BUILD_DIR LIBDIR VERSION
set -euo pipefail
build="$1" version="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/deb.sh"
make_deb "$build" "$version"

# It warns about running as root, which the tests do; that line is no finding.
status=0
lintian --fail-on error,warning,info --display-info --pedantic --display-experimental "$deb" \
  2> >(grep -v '^running with root privileges is not recommended!$' >&2) || status=$?
[ "$status" -eq 0 ] || fail "lintian reports the tags above"
echo "lintian: $(basename "$deb") is clean"
