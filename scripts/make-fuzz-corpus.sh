#!/usr/bin/env bash
# Writes the fuzz seed corpus, DIR/<target>/ for each fuzz target: valid files
# of every kind the loader reads and the edge cases around them, made from the
# tests' byte builder. Every build also writes them to <build>/fuzz/seeds.
# Usage: scripts/make-fuzz-corpus.sh [DIR, default build/fuzz-seeds]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/fuzz-seeds}"
build="build/fuzz-seed-generator"

scripts/install-deps.sh build test
cmake --preset release -B "$build" -DIMAGECODEC_BUILD_VIEWER=OFF >/dev/null
cmake --build "$build" --target imagecodec_fuzz_seeds
"$build/fuzz/imagecodec_fuzz_seeds" "$out"
echo "Seeds written to $out"
