#!/usr/bin/env bash
# Builds everything and runs every test: the ci build (release, every warning
# an error, the benchmark built), then the AddressSanitizer +
# UndefinedBehaviorSanitizer build, then the libFuzzer build and a minute of
# fuzzing. Meanwhile scripts/check-fresh-machine.sh runs both README commands
# on a freshly made Debian 12 system; the run fails if that fails. On such a
# system itself (IMAGECODEC_FRESH_MACHINE=1, or FRESH_DEBIAN=1 as other
# fresh-system runners set it) that step is left out, so it never nests.
#   IMAGECODEC_SAMPLE_DIR  extra BMP files for the tests (default: ../shared/bmpsuite
#                          beside the checkout, or beside the main checkout of a worktree)
#   IMAGECODEC_JOBS        build and test jobs (default: all cores, shared with the fresh system)
set -euo pipefail
cd "$(dirname "$0")/.."
fresh_machine=yes
[ -n "${IMAGECODEC_FRESH_MACHINE:-}${FRESH_DEBIAN:-}" ] && fresh_machine=""
scripts/install-deps.sh build viewer test fuzz $([ -n "$fresh_machine" ] && echo fresh)

samples="${IMAGECODEC_SAMPLE_DIR:-}"
if [ -z "$samples" ]; then
  main_checkout="$(dirname "$(git rev-parse --path-format=absolute --git-common-dir 2>/dev/null || echo .git)")"
  for dir in ../shared/bmpsuite "$main_checkout/../shared/bmpsuite"; do
    if [ -d "$dir" ]; then
      samples="$(cd "$dir" && pwd)"
      break
    fi
  done
fi
jobs="${IMAGECODEC_JOBS:-$(nproc)}"

mkdir -p build
if [ -n "$fresh_machine" ]; then
  # Half the cores each: the fresh system spends its first minutes
  # downloading, and both finish sooner side by side than one after the other.
  jobs=$(((jobs + 1) / 2))
  echo "=== fresh-machine check started in the background (log: build/fresh-machine.log) ==="
  # A process group of its own, so that a failure here stops all of it.
  IMAGECODEC_JOBS="$jobs" setsid scripts/check-fresh-machine.sh ${samples:+"$samples"} >build/fresh-machine.log 2>&1 &
  fresh_pid=$!
  trap 'kill -TERM -- "-$fresh_pid" 2>/dev/null || true' EXIT
fi

for preset in ci asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" -DIMAGECODEC_SAMPLE_DIR="$samples"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# --- bounded fuzzing ---
# The clang build with libFuzzer: its tests, then one minute of fuzzing for
# each target, all at once, over a scratch copy of the committed corpus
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
  trap 'rm -rf "$scratch"; [ -z "$fresh_machine" ] || kill -TERM -- "-$fresh_pid" 2>/dev/null || true' EXIT
  mkdir -p build/fuzz/artifacts
  targets=(fuzz_load fuzz_expand_rle8 fuzz_store_roundtrip fuzz_decoder fuzz_variants)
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

if [ -n "$fresh_machine" ]; then
  echo "=== waiting for the fresh-machine check ==="
  status=0
  wait "$fresh_pid" || status=$?
  trap - EXIT
  [ -z "${scratch:-}" ] || rm -rf "$scratch"
  if [ "$status" -eq 0 ]; then
    tail -n 3 build/fresh-machine.log
  else
    tail -n 100 build/fresh-machine.log
    echo "=== the fresh-machine check FAILED (whole log: build/fresh-machine.log) ==="
    exit 1
  fi
fi
