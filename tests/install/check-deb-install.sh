#!/usr/bin/env bash
# Installs the Debian package with dpkg -i, checks that the desktop entry is
# the default application for BMP files, removes it with dpkg -r, and checks
# that the system is left as it was. All of it happens in a private copy of
# this system: an overlay over / in a mount namespace of its own, so the
# machine running the test is never changed, and the overlay's upper layer is
# exactly what dpkg left behind.
# Usage: check-deb-install.sh BUILD_DIR LIBDIR VERSION   (needs root; 77 = skipped)
set -euo pipefail
build="$1" version="$3"

[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/deb.sh"
make_deb "$build" "$version"

mkdir -p "$work/upper" "$work/overlay-work" "$work/root" "$work/lower"
# Runs the steps in the copy; prints what xdg-mime names for image/bmp.
inside() {
  set -euo pipefail
  # The root file system alone, without what is mounted on it, is the lower
  # layer; every mount here vanishes with this namespace.
  mount --bind / "$work/lower"
  mount -t overlay overlay -o "lowerdir=$work/lower,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
  mount --rbind /dev "$work/root/dev"
  mount -t proc proc "$work/root/proc"
  mount --bind "$(dirname "$deb")" "$work/root/mnt"
  chroot "$work/root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/nonexistent \
    XDG_CONFIG_HOME=/nonexistent XDG_DATA_HOME=/nonexistent LC_ALL=C.UTF-8 /bin/sh -ec "
      dpkg -i /mnt/$(basename "$deb") >/mnt/dpkg-install.log 2>&1 || { cat /mnt/dpkg-install.log >&2; exit 1; }
      xdg-mime query default image/bmp >/mnt/default-bmp
      dpkg -r bmpview >/mnt/dpkg-remove.log 2>&1 || { cat /mnt/dpkg-remove.log >&2; exit 1; }
      dpkg-query -W -f='\${db:Status-Status}' bmpview >/mnt/status 2>/dev/null || echo not-installed >/mnt/status"
}
export -f inside fail
export work deb
if ! unshare --mount --propagation private bash -c inside 2>"$work/inside.log"; then
  if grep -q -e 'overlay' -e 'unshare' "$work/inside.log" && ! grep -q dpkg "$work/inside.log"; then
    cat "$work/inside.log"
    echo "SKIP: no private overlay of / on this system"
    exit 77
  fi
  cat "$work/inside.log"
  fail "installing or removing the package"
fi

default="$(cat "$work/default-bmp")"
[ "$default" = bmpview.desktop ] || fail "xdg-mime query default image/bmp names '$default' after install, not bmpview.desktop"
status="$(cat "$work/status")"
[ "$status" = not-installed ] || [ "$status" = config-files ] || fail "after dpkg -r, bmpview is '$status'"

# What dpkg left: every file and folder in the upper layer. dpkg's own
# records and log may change; the indexes that other packages' triggers
# rebuild (desktop entries by MIME type, icons, mailcap, manual pages) may be
# rebuilt, even where there was none before, but must not mention the
# package; anything else must be gone or be byte for byte what it was.
left=()
while IFS= read -r -d '' entry; do
  path="${entry#"$work/upper"}"
  case "$path" in
    /var/lib/dpkg/* | /var/log/dpkg.log | /var/cache/man | /var/cache/man/* | /var/cache/debconf/* | /etc/ld.so.cache) continue ;;
    /usr/share/applications/mimeinfo.cache | /usr/share/icons/hicolor/icon-theme.cache | /etc/mailcap)
      if [ -f "$entry" ] && grep -q bmpview "$entry"; then left+=("$path still names bmpview"); fi
      continue ;;
  esac
  original="$path"   # this namespace never saw the overlay
  if [ -d "$entry" ] && [ ! -L "$entry" ]; then
    [ -d "$original" ] || left+=("new folder $path")
  elif [ -c "$entry" ] && [ "$(stat -c %t:%T "$entry")" = 0:0 ]; then
    left+=("removed $path")
  elif [ ! -e "$original" ] && [ ! -L "$original" ]; then
    left+=("new file $path")
  elif ! cmp -s "$entry" "$original"; then
    left+=("changed $path")
  fi
done < <(find "$work/upper" -mindepth 1 -print0)
if [ ${#left[@]} -ne 0 ]; then
  printf '  %s\n' "${left[@]}" >&2
  fail "dpkg -i then dpkg -r changed the system"
fi
echo "dpkg -i: xdg-mime names bmpview.desktop for image/bmp; dpkg -r: the system is as it was"
