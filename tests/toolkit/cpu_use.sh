#!/usr/bin/env bash
# Prints the processor time a toolkit program uses over 10 seconds with its
# window open and untouched, and over 10 seconds of a left-button drag, on an
# Xvfb of its own. A measurement, not a test.
# Usage: cpu_use.sh [program [arguments...]]
#   (default: build/tests/toolkit/toolkit_probe; for the viewer, for
#   instance: cpu_use.sh build/meshlark models/torus.obj)
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"

if (($# == 0)); then
  set -- "$MESHLARK_ROOT/build/tests/toolkit/toolkit_probe"
fi
seconds=${CPU_USE_SECONDS:-10}

start_xvfb
export LP_NUM_THREADS=1
"$@" >/dev/null &
program=$!
finish() {
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  stop_xvfb
}
trap finish EXIT

# User plus system time of the program, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$program/stat"; }
hz=$(getconf CLK_TCK)
now_ns() { date +%s%N; }
report() { # what, ticks before, ticks after, wall nanoseconds before, after
  awk -v what="$1" -v t="$(($3 - $2))" -v hz="$hz" -v ns="$(($5 - $4))" \
    'BEGIN { s = ns / 1e9; printf "%s: %.2f s of processor time in %.1f s (%.1f %%)\n", what, t / hz, s, 100 * t / hz / s }'
}

for ((i = 0; i < 100; i++)); do
  xdotool search --name '^Meshlark$' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool mousemove 200 300
sleep 1

before=$(ticks)
started=$(now_ns)
sleep "$seconds"
report "window open, untouched" "$before" "$(ticks)" "$started" "$(now_ns)"

# A drag: the left button held while the pointer circles inside the window,
# moved by one xdotool call every 10 ms or so.
xdotool mousedown 1
before=$(ticks)
started=$(now_ns)
end=$((SECONDS + seconds))
step=0
while ((SECONDS < end)); do
  xdotool mousemove $((200 + (step % 100))) $((300 + (step / 100 % 2) * 50))
  step=$((step + 1))
  sleep 0.01
done
after=$(ticks)
ended=$(now_ns)
sleep 0.02
xdotool mouseup 1
report "left-button drag ($step pointer moves)" "$before" "$after" "$started" "$ended"
