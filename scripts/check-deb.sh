#!/usr/bin/env bash
# Checks the Debian package built by "cpack -G DEB" with lintian (an error fails the check;
# warnings and notes are shown), then installs it into a fresh, minimal Debian 12 chroot and
# runs both programs there as an ordinary user, so missing dependencies and files written to the
# wrong place show up. Not run by CI: it needs root and the network to the Debian mirror.
# Needs debootstrap and lintian (apt-get install debootstrap lintian).
#
#   scripts/check-deb.sh [BUILD_DIR]      (default: build; the .deb is looked for there)
#
# The chroot is made under /var/tmp and removed at the end, also on failure.
set -euo pipefail

build=${1:-build}
if [ "$(id -u)" -ne 0 ]; then
  echo "check-deb: needs root (debootstrap, chroot)" >&2
  exit 2
fi
shopt -s nullglob
debs=("$build"/tallyscope_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "check-deb: expected one tallyscope_*.deb in $build (run: cd $build && cpack -G DEB)" >&2
  exit 2
fi
deb=$(readlink -f "${debs[0]}")
if ! command -v lintian >/dev/null; then
  echo "check-deb: lintian is not installed (apt-get install lintian)" >&2
  exit 2
fi

# What lintian still says of this package (2026-12-13, lintian 2.116): no manual pages for the
# two programs (W), and notes on the binaries (I: a .comment section, no -z now).
echo "== lintian $(basename "$deb")"
lintian --display-info --fail-on error "$deb"

# The mirror this machine uses (deb822 or one-line sources), else Debian's own.
mirror=$(sed -n 's/^URIs:[[:space:]]*\(\S*\/debian\)\/\?$/\1/p' /etc/apt/sources.list.d/*.sources \
  2>/dev/null | head -n1 || true)
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ { print $2; exit }' /etc/apt/sources.list)
fi
mirror=${mirror:-http://deb.debian.org/debian}
security=${mirror%/debian}/debian-security

root=$(mktemp -d /var/tmp/tallyscope-deb-check.XXXXXX)
chmod 0755 "$root" # it becomes "/" for apt's and the test user's processes
cleanup() {
  for m in dev/shm dev/pts proc; do
    if mountpoint -q "$root/$m"; then umount "$root/$m"; fi
  done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

run() { # shows the command, then runs it inside the chroot as the user "tester"
  echo "\$ $*"
  chroot --userspec=tester:tester "$root" env -i HOME=/home/tester LANG=C.UTF-8 \
    PATH=/usr/bin:/bin "$@"
}

echo "== debootstrap --variant=minbase bookworm $root $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
  { cat "$root.log" >&2; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SOURCES
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mkdir -p "$root/dev/shm" # the browser engine's shared memory, as on any running system
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
cp "$deb" "$root/tmp/"

echo "== $(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb --field "$deb" Depends Recommends
echo "== apt-get install --no-install-recommends /tmp/$(basename "$deb")"
chroot "$root" apt-get update -qq
before=$(chroot "$root" dpkg-query -W | wc -l)
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >/dev/null
chroot "$root" dpkg-query -W -f='${Package} ${Version} ${Status}\n' tallyscope
echo "packages: $before in the minimal system, $(chroot "$root" dpkg-query -W | wc -l) after"
chroot "$root" useradd --create-home tester

echo "== the programs, as user tester, no display"
run tallyscope --version
run tallyscope --help
run tallyscope-cli --version
run tallyscope-cli --help | sed -n 1,3p
run tallyscope-cli --demo games | sed -n 1,5p
# The installed program starts on the sample market and keeps running until it is stopped.
set +e
run env QT_QPA_PLATFORM=offscreen timeout 20 tallyscope --demo
started=$?
set -e
if [ "$started" -ne 124 ]; then
  echo "check-deb: tallyscope --demo ended by itself (exit $started)" >&2
  exit 1
fi
# Pictures of its windows through the documentation-picture tool of this build (not part of the
# package), in a directory the user may not write, as an installed program's.
install -D -m 0755 "$build/tools/docshots/tallyscope-docshots" "$root/opt/docshots/tallyscope-docshots"
run env QT_QPA_PLATFORM=offscreen /opt/docshots/tallyscope-docshots --demo --screenshot /tmp/x.png
chroot "$root" ls -l /tmp/x.png
cp "$root/tmp/x.png" "$build/check-deb-screenshot.png"
# The browser engine as an ordinary user (its own sandbox on): the market window and the fifth
# tab, each with a page of the sample market's maker site.
run mkdir -p /tmp/web
run env QT_QPA_PLATFORM=offscreen timeout 120 /opt/docshots/tallyscope-docshots --demo \
  --skin-tint 0,0 --screenshot-web /tmp/web
chroot "$root" ls -l /tmp/web
cp "$root/tmp/web/marketwindow.png" "$build/check-deb-marketwindow.png"

echo "== where the program wrote its own files"
(cd "$root" && find home/tester/.local/share -type f | sort)
for f in 配置.ini alarm.mp3; do
  if [ -e "$root/usr/bin/$f" ]; then
    echo "check-deb: $f was written beside the program (/usr/bin)" >&2
    exit 1
  fi
done
echo "== check-deb: passed"
