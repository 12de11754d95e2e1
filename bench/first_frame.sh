#!/usr/bin/env bash
# Times the road from start to the first frame: writes a grid model of about
# a million triangles (vertex form, no normal lines, so the normals are
# generated), starts the viewer on it under an Xvfb of its own and prints the
# program's first timing line with the wall time from start to that line.
# usage: bench/first_frame.sh VIEWER GENERATOR [TRIANGLES] [RUNS]
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

viewer=$1
generator=$2
triangles=${3:-1000000}
runs=${4:-3}

work=$(mktemp -d)
viewer_pid=
finish() {
  if [[ -n $viewer_pid ]]; then
    kill "$viewer_pid" 2>/dev/null || true
    wait "$viewer_pid" 2>/dev/null || true
  fi
  stop_xvfb
  rm -rf "$work"
}
trap finish EXIT

# A grid of n x n vertices has 2 (n - 1)^2 triangles.
n=$(python3 -c "import math; print(math.ceil(math.sqrt($triangles / 2)) + 1)")
model=$work/grid.obj
"$generator" --size "$n" --form v "$model" >&2
echo "model: $n x $n vertices, $((2 * (n - 1) * (n - 1))) triangles, $(stat -c %s "$model") bytes" >&2

start_xvfb
for ((run = 1; run <= runs; run++)); do
  mkfifo "$work/out"
  start=$(date +%s%N)
  "$viewer" "$model" >"$work/out" &
  viewer_pid=$!
  line=
  read -r -t 120 line <"$work/out" || true
  now=$(date +%s%N)
  kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=
  rm -f "$work/out"
  if [[ -z $line ]]; then
    echo "first_frame: no timing line from the viewer" >&2
    exit 1
  fi
  printf 'run %d: "%s", %.3f s from start to that line\n' "$run" "$line" \
    "$(awk -v a="$start" -v b="$now" 'BEGIN { print (b - a) / 1e9 }')"
done
