#!/usr/bin/env bash
# Builds the subproject consumer twice: with add_subdirectory of the source
# folder in a Debug parent, and with FetchContent of a source archive in a
# parent that sets no build type. Each time the embedded project must define
# the library alone (the consumer's configure checks it), compile it with the
# parent's flags, install nothing, and the consumer must load the sample image.
# Usage: check-subproject.sh SOURCE_DIR CONSUMER_SOURCE_DIR CXX_COMPILER GENERATOR
set -euo pipefail
source="$1" consumer="$2" cxx="$3" generator="$4"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The archive holds the sources only, as a release archive would.
tar -C "$source" --exclude=./build --exclude=./.git -czf "$work/imagecodec.tar.gz" .

check() {  # NAME EMBED SOURCE BUILD_TYPE REQUIRED_FLAG FORBIDDEN_FLAGS (extended regular expressions)
  local name="$1" embed="$2" from="$3" type="$4" required="$5" forbidden="$6" dir="$work/$1"
  cmake -S "$consumer" -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DIMAGECODEC_EMBED="$embed" -DIMAGECODEC_SOURCE="$from" \
    >"$dir.log" 2>&1 || { cat "$dir.log"; fail "$name: configure"; }
  local cached
  cached="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")"
  [ "$cached" = "$type" ] || fail "$name: the build type became '$cached', the parent set '$type'"
  # The library's own sources compile with the parent's flags only.
  local flags
  flags="$(grep -F '"command"' "$dir/compile_commands.json" | grep -F 'Bmp.cpp' | grep -vF 'main.cpp' | head -n 1)"
  [ -n "$flags" ] || fail "$name: no compile command for the library"
  [[ "$flags" =~ $required ]] || fail "$name: the library compiles without $required: $flags"
  [[ ! "$flags" =~ $forbidden ]] || fail "$name: the library compiles with $forbidden: $flags"
  cmake --build "$dir" >"$dir-build.log" 2>&1 || { cat "$dir-build.log"; fail "$name: build"; }
  [ ! -e "$dir/imagecodec/src/viewer" ] && [ ! -e "$dir/_deps/imagecodec-build/src/viewer" ] \
    || fail "$name: the viewer was configured"
  local tests
  tests="$(cd "$dir" && ctest -N | sed -n 's/^Total Tests: //p')"
  [ "$tests" = 0 ] || fail "$name: $tests tests registered"
  cmake --install "$dir" --prefix "$work/$name-prefix" >"$dir-install.log" 2>&1 || { cat "$dir-install.log"; fail "$name: install"; }
  [ -z "$(find "$work/$name-prefix" -type f 2>/dev/null)" ] || fail "$name: installing the parent installs $(find "$work/$name-prefix" -type f)"
  local output
  output="$("$dir/subproject_consumer" "$source/data/Earth_10.bmp")" || fail "$name: the consumer failed"
  [ "$output" = "1024 x 512, 24 bits" ] || fail "$name: printed '$output'"
  echo "$name: library alone, built as '$type', nothing installed; the consumer printed: $output"
}
# Debug adds -g and no optimisation; no build type adds neither (the
# project's own default, Release, would add -O3).
check subdirectory subdirectory "$source" Debug ' -g ' ' -O[1-3s] '
check fetchcontent fetchcontent "$work/imagecodec.tar.gz" "" '' ' -O[0-3s]? | -g '
