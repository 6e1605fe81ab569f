#!/usr/bin/env bash
# A new user's first `scripts/run.sh --demo` from nothing, timed: a fresh minimal Debian 12
# (debootstrap, from this machine's Debian mirror), a clean clone of HEAD, no display, as root.
# Prints the wall time of the whole run and of each phase, then removes the chroot.
#   sudo scripts/measure-first-run.sh
# Needs root and the network to the Debian mirror; not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "measure-first-run: needs root (debootstrap, chroot)" >&2
  exit 2
fi

mirror=$(sed -n 's/^URIs:[[:space:]]*\(\S*\/debian\)\/\?$/\1/p' /etc/apt/sources.list.d/*.sources \
  2>/dev/null | head -n1 || true)
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ { print $2; exit }' /etc/apt/sources.list)
fi
mirror=${mirror:-http://deb.debian.org/debian}

root=$(mktemp -d /var/tmp/tallyscope-first-run.XXXXXX)
chmod 0755 "$root"
cleanup() {
  for m in dev/pts proc; do
    if mountpoint -q "$root/$m"; then umount "$root/$m"; fi
  done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "== debootstrap --variant=minbase bookworm ($mirror)"
debootstrap --variant=minbase bookworm "$root" "$mirror" >/dev/null
echo "deb $mirror bookworm main" >"$root/etc/apt/sources.list"
echo "deb $mirror bookworm-updates main" >>"$root/etc/apt/sources.list"
mount -t proc proc "$root/proc"
mount -t devpts devpts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q --no-hardlinks "$PWD" "$root/root/tallyscope"

echo "== scripts/run.sh --demo (no display), timed"
start=$(date +%s)
chroot "$root" env -i HOME=/root LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /root/tallyscope && scripts/run.sh --demo' | head -n 5
end=$(date +%s)
echo "first run from nothing: $((end - start)) s on $(nproc) cores (load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
echo "CPU time of the run (user, system; the build's share does not depend on other load):"
times | tail -n 1
echo "targets built: $(grep -c '^\[' "$root/root/tallyscope/build/run.log" || true)"
