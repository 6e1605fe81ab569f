#!/usr/bin/env bash
# Installs dependencies, builds one of the two programs and starts it: scripts/run.sh [--demo] [args...]
# Only the program that is started is built: tallyscope (with the updater it carries) with a
# display, tallyscope-cli without one; not the tests and benchmarks: scripts/test.sh builds those.
# Without a display it says so first and runs the command-line front end instead with the same
# arguments; "--demo" alone (or with only --json) then lists the sample market's games.
# The installation and the build print one line per phase on stderr and their whole output into
# build/run.log: stdout carries only the program's own output, so
# `scripts/run.sh --demo --json games | jq .` works.
set -euo pipefail
cd "$(dirname "$0")/.."

gui=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
  gui=1
else
  echo "run: no display found (DISPLAY is not set); the command-line front end will run instead." >&2
fi

mkdir -p build
log=build/run.log
: >"$log"
phase() { # phase TEXT COMMAND...: one line, the output into the log, the log's end on failure
  local text="$1" start=$SECONDS
  shift
  echo "run: $text ..." >&2
  if ! "$@" >>"$log" 2>&1; then
    echo "run: $text failed; the last lines of $log:" >&2
    tail -n 25 "$log" >&2
    exit 1
  fi
  echo "run: $text done ($((SECONDS - start)) s)" >&2
}
phase "installing dependencies" bash scripts/deps.sh
echo "run: the first build takes several minutes; its whole output goes to $log" >&2
program=tallyscope-cli
if [ "$gui" -eq 1 ]; then
  program=tallyscope
fi
phase "building $program" env TS_BUILD_TARGETS="$program" bash scripts/build.sh build

if [ "$gui" -eq 1 ]; then
  exec build/src/gui/tallyscope "$@"
fi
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
