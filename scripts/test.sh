#!/usr/bin/env bash
# Builds everything and runs every test: the release build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test fuzz bench package

# Extra BMP files for the tests: a setting, or the shared suite beside the checkout.
samples="${IMAGECODEC_SAMPLE_DIR:-}"
if [ -z "$samples" ] && [ -d ../shared/bmpsuite ]; then
  samples="$(cd ../shared/bmpsuite && pwd)"
fi
jobs="$(nproc)"

for preset in release asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" -DIMAGECODEC_SAMPLE_DIR="$samples" $([ "$preset" = release ] && echo -DIMAGECODEC_BUILD_BENCHMARKS=ON)
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# --- bounded fuzzing ---
# The clang build with libFuzzer: its tests, then one minute of fuzzing for
# each target, all three at once, over a scratch copy of the committed corpus
# and the generated seeds. A crash, leak, timeout, running out of memory or
# any sanitizer report fails the run; what was found is kept in
# build/fuzz/artifacts.
fuzzer_probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if echo "$fuzzer_probe" | clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  echo "=== fuzz build ==="
  cmake --preset fuzz -DIMAGECODEC_SAMPLE_DIR="$samples"
  cmake --build --preset fuzz -j "$jobs"
  ctest --preset fuzz -j "$jobs"

  echo "=== bounded fuzzing, 60 seconds per target ==="
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p build/fuzz/artifacts
  targets=(fuzz_load fuzz_expand_rle8 fuzz_store_roundtrip)
  # The round trip writes and flushes a file on every run: in memory, that
  # costs no waiting for a disk.
  fuzz_tmp="${TMPDIR:-/tmp}"
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    fuzz_tmp=/dev/shm
  fi
  pids=()
  for target in "${targets[@]}"; do
    mkdir -p "$scratch/$target"
    cp -R "fuzz/corpus/$target/." "build/fuzz/fuzz/seeds/$target/." "$scratch/$target/"
    TMPDIR="$fuzz_tmp" build/fuzz/fuzz/"$target" -max_total_time=60 -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 \
      -dict=fuzz/bmp.dict -artifact_prefix="build/fuzz/artifacts/$target-" \
      "$scratch/$target" >"$scratch/$target.log" 2>&1 &
    pids+=($!)
  done
  fuzz_failed=0
  for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
      echo "$target: $(grep -oE '^Done [0-9]+ runs' "$scratch/$target.log" | cut -d' ' -f2) runs, no findings"
    else
      echo "$target FAILED; the end of its log:"
      tail -n 60 "$scratch/$target.log"
      fuzz_failed=1
    fi
  done
  [ "$fuzz_failed" -eq 0 ]
else
  echo "=== bounded fuzzing skipped: clang's libFuzzer runtime is not installed ==="
fi
# --- end of bounded fuzzing ---
