#!/usr/bin/env bash
# Proves the README's commands on freshly made minimal Debian systems holding
# nothing but Debian's essential packages and apt, each with the committed
# HEAD of this checkout cloned into it (uncommitted changes are not seen), as
# a new user's machine would have it. Two releases share the work, side by
# side:
#   Debian 13 (trixie), the current stable release: `scripts/run.sh &&
#     scripts/test.sh`; between the two, the release preset is built and
#     tested with only what scripts/run.sh installed.
#   Debian 12 (bookworm): the library alone, built and installed with only a
#     C++ compiler, CMake and make (viewer and tests off); then, on the same
#     system, `scripts/run.sh` and the README's Install steps: the package
#     built with scripts/package.sh, installed with `apt-get install`, and
#     its viewer started.
# It fails if any step fails on either.
#
# Usage: scripts/check-fresh-machine.sh [SAMPLE_DIR]
#   SAMPLE_DIR is copied read-only to ../shared/bmpsuite beside the clone, where
#   the test command looks for its sample files.
#   IMAGECODEC_JOBS             build and test jobs inside each (default: all cores)
#   IMAGECODEC_FRESH_CACHE      where the base systems are kept (default /var/tmp/imagecodec-fresh-machine)
#   IMAGECODEC_FRESH_KEEP=1     keep the systems afterwards and say where
# Needs root (chroot, mounts; through sudo otherwise) and Debian's mmdebstrap.
# Each base system is made once a day (about a minute); each run unpacks fresh
# copies of them. The test command inside sees IMAGECODEC_FRESH_MACHINE=1 and
# so does not start this check again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
samples="${1:-}"
[ -z "$samples" ] || samples="$(cd "$samples" && pwd)"

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=IMAGECODEC_JOBS,IMAGECODEC_FRESH_CACHE,IMAGECODEC_FRESH_KEEP "$0" "$@"
fi
"$root/scripts/install-deps.sh" fresh >&2

cache="${IMAGECODEC_FRESH_CACHE:-/var/tmp/imagecodec-fresh-machine}"
jobs="${IMAGECODEC_JOBS:-$(nproc)}"
mkdir -p "$cache"
# base SUITE: today's base system of that release, made when missing.
base() {
  local suite="$1" tar
  tar="$cache/$suite-apt-$(date -u +%Y-%m-%d).tar"
  if [ ! -s "$tar" ]; then
    echo "check-fresh-machine: making a minimal Debian $suite base system" >&2
    rm -f "$cache/$suite"-apt-*.tar
    mmdebstrap --quiet --variant=apt --format=tar "$suite" "$tar.$$" >"$cache/mmdebstrap-$suite.log" 2>&1 ||
      { cat "$cache/mmdebstrap-$suite.log" >&2; rm -f "$tar.$$"; echo "check-fresh-machine: mmdebstrap $suite failed" >&2; exit 1; }
    mv "$tar.$$" "$tar"
  fi
}
base bookworm & bookworm_pid=$!
base trixie
wait "$bookworm_pid"

work="$(mktemp -d "$cache/run.XXXXXX")"
# The systems' mounts (/proc, /sys, /dev) exist only in the private mount
# namespaces of the runs below: from here their folders are plain empty ones,
# so removing the systems can never reach this machine's /dev.
cleanup() {
  if [ "${IMAGECODEC_FRESH_KEEP:-}" = 1 ]; then
    echo "check-fresh-machine: kept $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# fresh NAME SUITE COMMAND: a new system of that release in $work/NAME with the
# clone in /src/project; runs COMMAND there as root in a clean environment,
# its output in $work/NAME.log.
fresh() {
  local name="$1" suite="$2" command="$3" system="$work/$1"
  mkdir -p "$system"
  tar -C "$system" -xf "$cache/$suite-apt-$(date -u +%Y-%m-%d).tar"
  mkdir -p "$system/src"
  git clone -q "$root" "$system/src/project"
  if [ -n "$samples" ]; then
    mkdir -p "$system/src/shared"
    cp -R "$samples" "$system/src/shared/bmpsuite"
    chmod -R a-w "$system/src/shared/bmpsuite"
  fi
  cp /etc/resolv.conf "$system/etc/resolv.conf" 2>/dev/null || true
  unshare --mount --propagation private /bin/bash -euo pipefail -c '
    system="$1"; shift
    # Its own mount point, so that inside the root is one, as on a real
    # machine (a private mount namespace needs it).
    mount --bind "$system" "$system"
    mount -t proc proc "$system/proc"
    mount -t sysfs sys "$system/sys"
    mount --rbind /dev "$system/dev"
    exec chroot "$system" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 TERM=dumb IMAGECODEC_FRESH_MACHINE=1 IMAGECODEC_JOBS="$1" /bin/bash -c "cd /src/project && $2"
  ' fresh "$system" "$jobs" "$command" </dev/null >"$work/$name.log" 2>&1
}

# Wall and CPU time (user + system, the commands' children included) of each step.
timed() {  # LABEL COMMAND
  printf 'TIMEFORMAT="%s: %%R s wall, %%U s user + %%S s system CPU"; time (%s)' "$1" "$2"
}

library='apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends g++ cmake make >/dev/null &&
  cmake -S . -B /tmp/build -DIMAGECODEC_BUILD_VIEWER=OFF -DIMAGECODEC_BUILD_TESTS=OFF &&
  cmake --build /tmp/build -j '"$jobs"' && cmake --install /tmp/build --prefix /tmp/prefix &&
  test -f /tmp/prefix/include/imagecodec/Bmp.h && find /tmp/prefix -name libimagecodec.a | grep -q .'
# Between the two, with only what scripts/run.sh installed: the release
# preset configures, builds and passes the tests it registers, and leaves
# out, with one line each, those whose tools are missing.
bare='{ cmake --preset release -B build/bare >build/bare.log || { cat build/bare.log; false; }; } &&
  grep "not found (Debian package" build/bare.log &&
  { cmake --build build/bare -j '"$jobs"' >build/bare-build.log || { tail -n 40 build/bare-build.log; false; }; } &&
  { ctest --test-dir build/bare -j '"$jobs"' --output-on-failure >build/bare-test.log ||
  { cat build/bare-test.log; false; }; } && grep "tests passed" build/bare-test.log'
readme="$(timed scripts/run.sh scripts/run.sh) && ($bare) && $(timed scripts/test.sh scripts/test.sh)"
# After scripts/run.sh alone, the README's Install steps: the package names
# the GL runtime libraries, apt-get installs it, and the installed viewer
# starts (it still runs after three seconds on a private X server).
package='scripts/package.sh >build/package.log 2>&1 || { tail -n 40 build/package.log; false; }
  deb=$(ls build/package/bmpview_*.deb) && dpkg-deb -f "$deb" Depends | tee /dev/stderr | grep -q libglu &&
  { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >build/apt-install.log 2>&1 || { cat build/apt-install.log; false; }; } &&
  { Xvfb -displayfd 3 -nolisten tcp 3>build/display 2>/dev/null & } && sleep 2 &&
  { status=0; DISPLAY=:$(cat build/display) timeout 3 bmpview /usr/share/bmpview/Earth_10.bmp || status=$?; kill %1;
    [ "$status" -eq 124 ] || { echo "the installed bmpview ended with status $status"; false; }; } &&
  echo "the package installs with apt-get and its viewer starts"'
second="($library) && $(timed scripts/run.sh scripts/run.sh) && ($package)"

echo "check-fresh-machine: on fresh Debian 13: 'scripts/run.sh && scripts/test.sh'; on fresh Debian 12: the library alone, then 'scripts/run.sh' and the package (logs in $work)" >&2
status=0
fresh bookworm bookworm "$second" & second_pid=$!
fresh trixie trixie "$readme" || status=$?
second_status=0
wait "$second_pid" || second_status=$?

for name in trixie bookworm; do
  grep -E -e '^scripts/(run|test)\.sh: [0-9.]+ s wall' -e 'not found \(Debian package' -e '^skipped: ' \
    -e '^=== (passed|FAILED); tests: ' "$work/$name.log" | sed "s/^/$name: /" || true
done
if [ "$second_status" -ne 0 ]; then
  tail -n 60 "$work/bookworm.log"
  echo "check-fresh-machine: FAILED on Debian 12: the library alone with a compiler, CMake and make, 'scripts/run.sh' or the package (exit status $second_status)" >&2
fi
if [ "$status" -ne 0 ]; then
  tail -n 80 "$work/trixie.log"
  echo "check-fresh-machine: FAILED on Debian 13: 'scripts/run.sh && scripts/test.sh' exited with $status" >&2
fi
[ "$status" -eq 0 ] && [ "$second_status" -eq 0 ] || { IMAGECODEC_FRESH_KEEP=1; exit 1; }
echo "check-fresh-machine: both README commands pass on a fresh Debian 13; on a fresh Debian 12 the library builds with a compiler, CMake and make alone, scripts/run.sh passes and the package installs and starts"
