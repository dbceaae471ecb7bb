#!/usr/bin/env bash
# The manual page renders without a single warning, and its NAME line is one
# that whatis and apropos can index.
# Usage: check-man-page.sh PAGE
set -euo pipefail
page="$1"

warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || { echo "FAIL: man -l warns:" >&2; echo "$warnings" >&2; exit 1; }
lexgrog "$page" | grep -qF '"bmpview - ' || { echo "FAIL: lexgrog finds no NAME line for bmpview" >&2; exit 1; }
echo "$page renders without warnings"
