#!/usr/bin/env bash
# Runs a command and samples the processes it started every 0.2 s until it ends; prints the
# sample with the largest resident memory (VmRSS summed, shared pages counted in each): how
# many helper processes there were beside the program, what they held, and the program's own.
#
#   bench/helper_memory.sh build/tools/docshots/tallyscope-docshots --demo --no-history \
#       --screenshot-web /tmp/web
#
# The helper processes are every descendant of the program (for the browser engine: its zygote
# processes and one renderer per site instance, all named QtWebEngineProcess).
set -u
"$@" >/dev/null 2>&1 &
program=$!

descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' /proc/"$1"/status 2>/dev/null; }

best_kb=0 best_count=0 best_own=0
while kill -0 "$program" 2>/dev/null; do
  count=0 kb=0
  for pid in $(descendants "$program"); do
    r=$(rss_kb "$pid")
    [ -n "$r" ] || continue
    count=$((count + 1)) kb=$((kb + r))
  done
  if [ "$kb" -gt "$best_kb" ]; then
    best_kb=$kb best_count=$count best_own=$(rss_kb "$program")
  fi
  sleep 0.2
done
wait "$program"
status=$?
echo "exit $status; at most: $best_count helper processes, $((best_kb / 1024)) MB; the program then ${best_own:-0} kB ($((${best_own:-0} / 1024)) MB)"
