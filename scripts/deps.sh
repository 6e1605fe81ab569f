#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need.
# Idempotent: does nothing when everything is present; otherwise one apt-get update, then install.
set -euo pipefail

packages=(
  # build; git lists the sources for the format check in scripts/test.sh
  cmake ninja-build g++ pkg-config clang-format git
  # Qt 6 (widgets, multimedia for the alarm sound)
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
  # the market history: SQLite through Qt SQL, its chart through Qt Charts
  libqt6sql6-sqlite qt6-charts-dev libqt6opengl6-dev
  # a team's shared history on a PostgreSQL server: Qt's driver for it, and the server itself
  # for the throw-away cluster the tests run against (scripts/pg-test-cluster.sh)
  libqt6sql6-psql postgresql
  # the market page browser and the message board
  qt6-webengine-dev
  # Qt's own texts (standard buttons, file dialogs) in the user's language
  qt6-translations-l10n
  gstreamer1.0-plugins-good
  # HTTP client, local HTTP server for tests and the sample market
  libcurl4-openssl-dev libcpp-httplib-dev
  # spreadsheet export; the tests read the files back with libfreexl, xlrd and openpyxl
  libxlsxwriter-dev libfreexl-dev python3-xlrd python3-openpyxl
  # benchmarks; the export benchmark compares with Python's xlwt and XlsxWriter
  libbenchmark-dev python3 python3-xlwt python3-xlsxwriter
  # Chinese text on screen, virtual display for screenshots and GUI runs
  fonts-wqy-microhei xvfb xauth
  # the install test validates the menu entry
  desktop-file-utils
  # Unihan readings for the pinyin table generator
  unicode-data
  # README's first example pipes the command line's JSON through jq
  jq
  # the watch list's delivery tests: tst_watchemail runs a local SMTP server (aiosmtpd) with a
  # certificate made by openssl; tst_watchdesktop runs a notification service (dbusmock) on a
  # private dbus-daemon
  python3-aiosmtpd openssl python3-dbusmock dbus-daemon
  # the watch list's apprise channel runs the apprise program; tst_watchpush drives it for real
  apprise
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps: installing ${#missing[@]} packages: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
