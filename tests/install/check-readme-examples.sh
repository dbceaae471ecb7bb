#!/usr/bin/env bash
# Every C++ example of the README (each ```cpp block, whoever added it) is a
# whole program: it must compile exactly as shown, with every warning an
# error, against the library installed into a temporary prefix and found
# through pkg-config, as the README's own command line does, and must exit 0
# in a folder holding the files the examples open (copies of the bundled
# picture under the names they use).
# Usage: check-readme-examples.sh BUILD_DIR README CXX_COMPILER LIBDIR PICTURE
set -euo pipefail
build="$1" readme="$2" cxx="$3" libdir="$4" picture="$5"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
export PKG_CONFIG_PATH="$work/prefix/$libdir/pkgconfig"
read -r -a flags <<<"$(pkg-config --cflags --libs imagecodec)"

# example-N.cpp for the N-th block, with the README line it starts on.
mkdir -p "$work/examples"
awk -v dir="$work/examples" '
  /^```cpp[ \t]*$/ { n++; file = sprintf("%s/example-%d.cpp", dir, n); print NR + 1 > (file ".line"); inside = 1; next }
  inside && /^```/ { inside = 0; close(file); next }
  inside { print > file }
' "$readme"
examples=("$work"/examples/example-*.cpp)
[ -f "${examples[0]}" ] || fail "no \`\`\`cpp block in $readme"

# Every file an example names ("photo.bmp", "scan.bmp", ...) is a copy of
# the picture, but for the ones named missing*.bmp, which must not exist.
mkdir -p "$work/run"
for name in $(cat "${examples[@]}" | grep -oE '"[A-Za-z0-9_.-]+\.bmp"' | tr -d '"' | sort -u); do
  case "$name" in missing*) ;; *) cp "$picture" "$work/run/$name" ;; esac
done
for example in "${examples[@]}"; do
  name="$(basename "$example" .cpp)"
  where="$readme:$(cat "$example.line")"
  "$cxx" -std=c++20 -Wall -Wextra -Wconversion -Werror "$example" "${flags[@]}" -o "$work/$name" \
    2>"$work/$name.log" || { cat "$work/$name.log"; fail "the example at $where does not compile"; }
  (cd "$work/run" && timeout 60 "$work/$name" >"$work/$name.out" 2>&1) ||
    { cat "$work/$name.out"; fail "the example at $where exits with status $?"; }
done
echo "${#examples[@]} README examples compile with every warning an error and exit 0"
