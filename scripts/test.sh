#!/usr/bin/env bash
# Builds everything and runs every test: the release build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test fuzz bench package

# Extra BMP files for the loader sweep: a setting, or the shared suite beside the checkout.
samples="${IMAGECODEC_SAMPLE_DIR:-}"
if [ -z "$samples" ] && [ -d ../shared/bmpsuite ]; then
  samples="$(cd ../shared/bmpsuite && pwd)"
fi
jobs="$(nproc)"

for preset in release asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" -DIMAGECODEC_SAMPLE_DIR="$samples"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
