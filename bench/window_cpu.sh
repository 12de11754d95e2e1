#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints how often a Meshlark window wakes and how much processor time it
# takes, over a still phase (window open, untouched) and a left-button drag,
# on an Xvfb of its own. A measurement, not a test.
#
# Usage: bench/window_cpu.sh [program...]
#   Each program (default: build/meshlark) is run on the model in
#   WINDOW_CPU_MODEL (default: models/torus.obj). With several programs, say
#   a build from before a change and one from after, the runs are
#   interleaved, each in a fresh process, so that the machine's other load
#   falls on all alike; medians follow the runs.
#   WINDOW_CPU_SECONDS: length of each phase (default 10)
#   WINDOW_CPU_REPEATS: runs of each program (default 3)
#
# Wakeups are the voluntary context switches of all the program's threads;
# processor time is the time on a processor of all of them, from schedstat.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

if (($# == 0)); then
  set -- "$MESHLARK_ROOT/build/meshlark"
fi
model=${WINDOW_CPU_MODEL:-$MESHLARK_ROOT/models/torus.obj}
seconds=${WINDOW_CPU_SECONDS:-10}
repeats=${WINDOW_CPU_REPEATS:-3}
for program in "$@"; do
  [[ -x $program ]] || { echo "window_cpu: no program $program" >&2; exit 1; }
done
command -v xdotool >/dev/null || { echo "window_cpu: needs xdotool" >&2; exit 1; }

start_xvfb_session
export LP_NUM_THREADS=1
results=$work/results

# Sums over the program's threads: voluntary context switches, and
# nanoseconds on a processor.
wakeups() {
  cat /proc/"$program_pid"/task/*/status 2>/dev/null |
    awk '/^voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}
cpu_ns() { cat /proc/"$program_pid"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { print n + 0 }'; }
now_ns() { date +%s%N; }

# Figures of one phase: wakeups per second and percent of one processor.
# Arguments: wakeups, cpu ns and wall ns at the start, then at the end.
rates() {
  awk -v w="$(($4 - $1))" -v c="$(($5 - $2))" -v t="$(($6 - $3))" \
    'BEGIN { printf "%.1f %.3f", w / (t / 1e9), 100 * c / t }'
}

run_once() { # program, run number
  "$1" "$model" >/dev/null &
  program_pid=$!
  local found=
  for ((i = 0; i < 100; i++)); do
    if xdotool search --name '^Meshlark$' >/dev/null 2>&1; then
      found=1
      break
    fi
    sleep 0.1
  done
  [[ -n $found ]] || { echo "window_cpu: no window from $1" >&2; exit 1; }
  # The window is at (60, 60), 320 x 480: this point lies inside it.
  xdotool mousemove 200 300
  sleep 1

  local w0 c0 t0 still drag
  w0=$(wakeups) c0=$(cpu_ns) t0=$(now_ns)
  sleep "$seconds"
  still=$(rates "$w0" "$c0" "$t0" "$(wakeups)" "$(cpu_ns)" "$(now_ns)")

  # A drag: the left button held while the pointer goes to and fro inside
  # the window, moved by one xdotool call every 10 ms or so.
  xdotool mousedown 1
  w0=$(wakeups) c0=$(cpu_ns) t0=$(now_ns)
  local end=$((SECONDS + seconds)) step=0
  while ((SECONDS < end)); do
    xdotool mousemove $((200 + (step % 100))) $((300 + (step / 100 % 2) * 50))
    step=$((step + 1))
    sleep 0.01
  done
  drag=$(rates "$w0" "$c0" "$t0" "$(wakeups)" "$(cpu_ns)" "$(now_ns)")
  sleep 0.02
  xdotool mouseup 1

  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
  echo "$1 $still $drag" >>"$results"
  printf '%-40s run %d  still: %7.1f wakeups/s %7.3f %% cpu   drag: %7.1f wakeups/s %7.3f %% cpu\n' \
    "$1" "$2" $still $drag
}

echo "window_cpu: $model, phases of $seconds s, $repeats runs each, interleaved"
for ((run = 1; run <= repeats; run++)); do
  for program in "$@"; do run_once "$program" "$run"; done
done

echo "medians:"
for program in "$@"; do
  awk -v p="$program" '
    $1 == p { n++; for (i = 2; i <= 5; i++) v[i, n] = $i }
    function median(i,   a, k, j, t) {
      for (k = 1; k <= n; k++) a[k] = v[i, k]
      for (k = 1; k <= n; k++) for (j = k + 1; j <= n; j++) if (a[j] < a[k]) { t = a[k]; a[k] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END { printf "%-40s still: %7.1f wakeups/s %7.3f %% cpu   drag: %7.1f wakeups/s %7.3f %% cpu\n",
          p, median(2), median(3), median(4), median(5) }' "$results"
done
