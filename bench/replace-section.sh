#!/usr/bin/env bash
# Puts a measured section into a document: replaces the lines from BEGIN to
# END (marker lines included) with the file SECTION, which carries its own
# markers, or appends it under HEADING when the document has no such markers
# yet. A missing document is started as "# Benchmarks".
# Usage: bench/replace-section.sh DOC BEGIN END SECTION [HEADING]
set -euo pipefail
doc="$1" begin="$2" end="$3" section="$4" heading="${5:-}"

if [ ! -f "$doc" ]; then
  mkdir -p "$(dirname "$doc")"
  printf '# Benchmarks\n' > "$doc"
fi
if grep -qF "$begin" "$doc"; then
  awk -v begin="$begin" -v end="$end" -v section="$section" '
    $0 == begin { while ((getline line < section) > 0) print line; skipping = 1; next }
    $0 == end { skipping = 0; next }
    !skipping { print }' "$doc" > "$doc.new"
  mv "$doc.new" "$doc"
else
  { echo; [ -n "$heading" ] && { echo "## $heading"; echo; }; cat "$section"; } >> "$doc"
fi
