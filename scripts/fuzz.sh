#!/usr/bin/env bash
# Fuzzes every target at once, for as long as asked.
# Usage: scripts/fuzz.sh [seconds per target, default 600] [worker processes per target, default 1]
#        scripts/fuzz.sh --bounded SECONDS
#
# The targets and the fuzzer flags are those fuzz/CMakeLists.txt lists; the
# build writes them to fuzz-targets.txt and fuzzer-flags.txt.
#
# Long runs start from the committed corpus and the generated seeds (and, for
# the targets whose inputs are BMP files, from the sample folder: the build's
# IMAGECODEC_SAMPLE_DIR, else ../shared/bmpsuite beside the checkout). New
# corpus entries go to build/fuzz-corpus/<target> and anything found to
# build/fuzz-artifacts/; the committed corpus is never written. They keep
# going after a finding and fail at the end if there was any.
#
# --bounded, the test command's step: each target for SECONDS over a scratch
# copy of the committed corpus and the seeds; the first crash, leak, timeout,
# running out of memory or sanitizer report ends that target and fails the
# run, keeping the input in build/fuzz/artifacts.
#
#   IMAGECODEC_FUZZ_BUILD_DIR  build somewhere other than build/fuzz
#   IMAGECODEC_JOBS            build jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
bounded=""
if [ "${1:-}" = --bounded ]; then
  bounded=yes
  seconds="${2:?usage: scripts/fuzz.sh --bounded SECONDS}"
  workers=1
else
  seconds="${1:-600}"
  workers="${2:-1}"
fi
build="${IMAGECODEC_FUZZ_BUILD_DIR:-build/fuzz}"

scripts/install-deps.sh build fuzz
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "${IMAGECODEC_JOBS:-$(nproc)}" >/dev/null

targets=() images=()
while read -r name kind; do
  targets+=("$name")
  [ "$kind" = images ] && images+=("$name")
done <"$build/fuzz/fuzz-targets.txt"
mapfile -t flags <"$build/fuzz/fuzzer-flags.txt"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets listed in $build/fuzz/fuzz-targets.txt" >&2; exit 1; }
samples="$(sed -n 's/^IMAGECODEC_SAMPLE_DIR:PATH=//p' "$build/CMakeCache.txt")"
[ -n "$samples" ] || { [ ! -d ../shared/bmpsuite ] || samples=../shared/bmpsuite; }

# The targets that read through a file write one on every run: in memory,
# that costs no waiting for a disk. (The store round trip encodes in memory.)
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

if [ -n "$bounded" ]; then
  artifacts="$build/artifacts"
  logs="$(mktemp -d)"
  trap 'rm -rf "$logs"' EXIT
else
  artifacts="build/fuzz-artifacts"
  logs="build/fuzz-logs"
fi
mkdir -p "$artifacts" "$logs"
started="$logs/started"
touch "$started"

pids=()
for target in "${targets[@]}"; do
  if [ -n "$bounded" ]; then
    corpus="$logs/corpus-$target"
    mkdir -p "$corpus"
    cp -R "fuzz/corpus/$target/." "$build/fuzz/seeds/$target/." "$corpus/"
    "$build/fuzz/$target" -max_total_time="$seconds" "${flags[@]}" -artifact_prefix="$artifacts/$target-" \
      "$corpus" >"$logs/$target.log" 2>&1 &
    pids+=($!)
    continue
  fi
  corpus="build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  seeds=("fuzz/corpus/$target" "$build/fuzz/seeds/$target")
  if [[ " ${images[*]} " == *" $target "* ]] && [ -n "$samples" ] && [ -d "$samples" ]; then
    seeds+=("$samples")
  fi
  (
    TIMEFORMAT="%U %S"
    # Fork mode keeps going after a finding; every finding is saved as an artifact.
    { time "$build/fuzz/$target" -fork="$workers" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        -max_total_time="$seconds" "${flags[@]}" -artifact_prefix="$artifacts/$target-" \
        "$corpus" "${seeds[@]}" >"$logs/$target.log" 2>&1; } 2>"$logs/$target.time"
  ) &
  pids+=($!)
done

if [ -n "$bounded" ]; then
  failed=0
  for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
      echo "$target: $(grep -oE '^Done [0-9]+ runs' "$logs/$target.log" | cut -d' ' -f2) runs in $seconds s, no findings"
    else
      echo "$target FAILED; the end of its log:"
      tail -n 60 "$logs/$target.log"
      failed=1
    fi
  done
  exit "$failed"
fi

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
