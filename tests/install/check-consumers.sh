#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, moves the prefix elsewhere
# (nothing may point back to where it was installed), then builds the consumer
# twice, through find_package and through pkg-config, and runs both.
# Usage: check-consumers.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX_COMPILER GENERATOR LIBDIR VERSION
set -euo pipefail
build="$1" consumer="$2" cxx="$3" generator="$4" libdir="$5" version="$6"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/installed" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
mv "$work/installed" "$work/prefix"
prefix="$work/prefix"
expected="3 x 2, 24 bits, top left 10 20 30
decoded bottom left 3 2 1; missing file: Failed to open a BMP file to read. (No such file or directory)"

configure() {  # BUILD_DIR [cmake options...]
  local dir="$1"; shift
  cmake -S "$consumer" -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@" >"$dir.log" 2>&1
}
check_output() {  # LABEL PROGRAM
  local output
  output="$("$2" "$work/$1.bmp")" || fail "$1: the consumer failed"
  [ "$output" = "$expected" ] || fail "$1: printed '$output', expected '$expected'"
}

# find_package, and the package found must be the moved one, not one that
# happens to be installed on the system.
configure "$work/cmake" || { cat "$work/cmake.log"; fail "find_package configure"; }
found="$(sed -n 's/^imagecodec_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")"
[ "$found" = "$prefix/$libdir/cmake/imagecodec" ] || fail "find_package used '$found'"
cmake --build "$work/cmake" >"$work/cmake-build.log" 2>&1 || { cat "$work/cmake-build.log"; fail "find_package build"; }
check_output find_package "$work/cmake/consumer"

# The version file: patch releases of the same minor version are compatible;
# before 1.0 no other minor version is.
IFS=. read -r major minor patch <<<"$version"
cases=("$major.$minor yes" "$version yes" "$major.$minor.$((patch + 1)) no" "$major.$((minor + 1)) no"
       "$((major + 1)).$minor no")
[ "$minor" -eq 0 ] || cases+=("$major.$((minor - 1)) no")
for case in "${cases[@]}"; do
  read -r requested accepted <<<"$case"
  if configure "$work/version-$requested" -DIMAGECODEC_REQUESTED_VERSION="$requested"; then result=yes; else result=no; fi
  [ "$result" = "$accepted" ] || { cat "$work/version-$requested.log"; fail "installed $version, requested $requested: accepted $result, expected $accepted"; }
done

# pkg-config, with the flags alone: no standard option and no extra paths.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pcprefix="$(pkg-config --variable=prefix imagecodec)"
[ "$(realpath "$pcprefix")" = "$prefix" ] || fail "pkg-config prefix is '$pcprefix'"
pcversion="$(pkg-config --modversion imagecodec)"
[ "$pcversion" = "$version" ] || fail "pkg-config version is '$pcversion'"
read -r -a flags <<<"$(pkg-config --cflags --libs imagecodec)"
"$cxx" -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror \
  "$consumer/main.cpp" "${flags[@]}" -o "$work/consumer-pc" || fail "pkg-config build"
check_output pkg-config "$work/consumer-pc"

echo "find_package and pkg-config consumers of $prefix both printed:"; echo "$expected"
