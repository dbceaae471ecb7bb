#!/usr/bin/env bash
# Builds everything and runs every test: the ci build (release, every warning
# an error, the benchmark built), then the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the lint build (clang-tidy), then the
# libFuzzer build and a minute of fuzzing (scripts/fuzz.sh --bounded 60).
# Every skipped test is listed with its reason, and the last line counts the
# passed, failed and skipped tests of all builds. Meanwhile
# scripts/check-fresh-machine.sh proves the README's commands on freshly made
# Debian 13 and Debian 12 systems; the run fails if that fails. On such a
# system itself (IMAGECODEC_FRESH_MACHINE=1, or FRESH_DEBIAN=1 as other
# fresh-system runners set it) that step is left out, so it never nests; set
# IMAGECODEC_FRESH_MACHINE=1 to leave it out locally.
#   IMAGECODEC_SAMPLE_DIR  extra BMP files for the tests (default: ../shared/bmpsuite
#                          beside the checkout, or beside the main checkout of a worktree)
#   IMAGECODEC_JOBS        build and test jobs (default: all cores, shared with the fresh system)
set -euo pipefail
cd "$(dirname "$0")/.."
fresh_machine=yes
[ -n "${IMAGECODEC_FRESH_MACHINE:-}${FRESH_DEBIAN:-}" ] && fresh_machine=""
scripts/install-deps.sh build viewer test fuzz lint $([ -n "$fresh_machine" ] && echo fresh)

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
fi

# Each build's results go to build/PRESET-tests.xml; every skipped test is
# listed with its reason, and the run ends with one line counting them all.
# A failing test does not stop the other builds: the closing line counts
# every build's tests.
results=()
tests_failed=0
run_tests() {  # PRESET
  local xml="$PWD/build/$1-tests.xml" status=0
  rm -f "$xml"
  results+=("$xml")
  ctest --preset "$1" -j "$jobs" --output-junit "$xml" || status=$?
  python3 scripts/test-summary.py skipped "$xml"
  [ "$status" -eq 0 ] || tests_failed=1
}
closing() {  # EXIT_STATUS
  local verdict=passed
  [ "$1" -eq 0 ] || verdict=FAILED
  echo "=== $verdict; tests: $(python3 scripts/test-summary.py total "${results[@]}") ==="
}
trap 'closing $?; [ -z "$fresh_machine" ] || kill -TERM -- "-$fresh_pid" 2>/dev/null || true' EXIT

for preset in ci asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" -DIMAGECODEC_SAMPLE_DIR="$samples"
  cmake --build --preset "$preset" -j "$jobs"
  run_tests "$preset"
done

# clang-tidy over src/ and include/ as they build (.clang-tidy); a finding
# fails the build.
echo "=== lint build ==="
cmake --preset lint >/dev/null
cmake --build --preset lint -j "$jobs"

# --- bounded fuzzing ---
# The clang build with libFuzzer: its tests, then one minute of fuzzing for
# each target, all at once (scripts/fuzz.sh --bounded).
fuzzer_probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
fuzz_failed=0
if echo "$fuzzer_probe" | clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  echo "=== fuzz build ==="
  cmake --preset fuzz -DIMAGECODEC_SAMPLE_DIR="$samples"
  cmake --build --preset fuzz -j "$jobs"
  run_tests fuzz

  echo "=== bounded fuzzing, 60 seconds per target ==="
  IMAGECODEC_JOBS="$jobs" scripts/fuzz.sh --bounded 60 || fuzz_failed=1
else
  echo "=== bounded fuzzing skipped: clang's libFuzzer runtime is not installed ==="
fi
# --- end of bounded fuzzing ---

if [ -n "$fresh_machine" ]; then
  echo "=== waiting for the fresh-machine check ==="
  status=0
  wait "$fresh_pid" || status=$?
  trap 'closing $?' EXIT
  if [ "$status" -eq 0 ]; then
    grep -E -e '^(trixie|bookworm): ' -e '^check-fresh-machine: both' build/fresh-machine.log || true
  else
    tail -n 100 build/fresh-machine.log
    echo "=== the fresh-machine check FAILED (whole log: build/fresh-machine.log) ==="
    exit 1
  fi
fi
[ "$tests_failed" -eq 0 ] && [ "$fuzz_failed" -eq 0 ]
