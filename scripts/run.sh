#!/usr/bin/env bash
# Installs dependencies, builds, and starts the program: scripts/run.sh [--demo] [args...]
# Without a display it says so and runs the command-line front end instead with the same
# arguments; "--demo" alone (or with only --json) then lists the sample market's games.
# Everything the installation and the build print goes to stderr: stdout carries only the
# program's own output, so `scripts/run.sh --demo --json games | jq .` works.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh >&2
bash scripts/build.sh build >&2
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
  exec build/src/gui/tallyscope "$@"
fi
echo "run: no display found (DISPLAY is not set); running the command-line front end instead." >&2
# With nothing but --demo (and --json) there is no command yet: list the games.
demo=0
command_given=0
for arg in "$@"; do
  case "$arg" in
    --demo) demo=1 ;;
    --json) ;;
    *) command_given=1 ;;
  esac
done
if [ "$demo" -eq 1 ] && [ "$command_given" -eq 0 ]; then
  set -- "$@" games
fi
exec build/src/cli/tallyscope-cli "$@"
