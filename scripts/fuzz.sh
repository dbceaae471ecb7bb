#!/usr/bin/env bash
# Fuzzes every target at once, for as long as asked.
# Usage: scripts/fuzz.sh [seconds per target, default 600] [worker processes per target, default 1]
#
# Starts from the committed corpus and the generated seeds (and from
# ../shared/bmpsuite beside the checkout, when present, for the loader and the
# decoder). New
# corpus entries go to build/fuzz-corpus/<target> and anything found to
# build/fuzz-artifacts/; the committed corpus is never written. Keeps going
# after a finding and fails at the end if there was any. Set
# IMAGECODEC_FUZZ_BUILD_DIR to build somewhere other than build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
workers="${2:-1}"
build="${IMAGECODEC_FUZZ_BUILD_DIR:-build/fuzz}"
targets=(fuzz_load fuzz_expand_rle8 fuzz_store_roundtrip fuzz_decoder fuzz_variants)

scripts/install-deps.sh build fuzz
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"

# The targets that read through a file write one on every run: in memory,
# that costs no waiting for a disk. (The store round trip encodes in memory.)
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

artifacts="build/fuzz-artifacts"
logs="build/fuzz-logs"
mkdir -p "$artifacts" "$logs"
started="$logs/started"
touch "$started"

for target in "${targets[@]}"; do
  corpus="build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  seeds=("fuzz/corpus/$target" "$build/fuzz/seeds/$target")
  if { [ "$target" = fuzz_load ] || [ "$target" = fuzz_decoder ] || [ "$target" = fuzz_variants ]; } && [ -d ../shared/bmpsuite ]; then
    seeds+=(../shared/bmpsuite)
  fi
  (
    TIMEFORMAT="%U %S"
    # Fork mode keeps going after a finding; every finding is saved as an artifact.
    { time "$build/fuzz/$target" -fork="$workers" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 \
        -dict=fuzz/bmp.dict -artifact_prefix="$artifacts/$target-" \
        "$corpus" "${seeds[@]}" >"$logs/$target.log" 2>&1; } 2>"$logs/$target.time"
  ) &
done
wait

for target in "${targets[@]}"; do
  read -r user system <"$logs/$target.time"
  runs="$(grep -oE '^#[0-9]+' "$logs/$target.log" | tail -1 | tr -d '#')"
  entries="$(find "build/fuzz-corpus/$target" -type f | wc -l)"
  echo "$target: ${runs:-0} runs, $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.0f", u + s }') CPU seconds, corpus of $entries entries (log: $logs/$target.log)"
done
findings="$(find "$artifacts" -type f -newer "$started" | sort)"
if [ -n "$findings" ]; then
  echo "Findings:"
  echo "$findings"
  exit 1
fi
echo "No findings."
