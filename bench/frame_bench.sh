#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The frame benchmark: for each model, the wall time from start to the first
# timing line and the median of the program's own timing lines over a row of
# right-arrow presses, for the per-face drawing (meshlark_per_face), the
# batched drawing without the looks for a way out of a long frame
# (meshlark_without_looks) and the program (meshlark): what batching gains,
# and what the looks cost. Every figure comes from a fresh process; the
# programs take turns within each run, so the machine's load hits all alike;
# everything is measured with LP_NUM_THREADS unset and set to 1.
# Models: a grid of about a million triangles, the same grid as quads and as
# "t"/"q" strips (vertex form, so the normals are generated), and the real
# models of over a megabyte kept beside the checkout.
# usage: bench/frame_bench.sh [--runs N] [--presses N] [--triangles N]
#                             [MORE.obj ...]
# BUILD (default build-frame/) and GRIDS (default /tmp/meshlark-frame-grids)
# may be set in the environment.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

build=${BUILD:-$MESHLARK_ROOT/build-frame}
grids=${GRIDS:-${TMPDIR:-/tmp}/meshlark-frame-grids}
runs=3
presses=20
triangles=1000000
extra=()
while (($#)); do
  case $1 in
    --runs) runs=$2; shift ;;
    --presses) presses=$2; shift ;;
    --triangles) triangles=$2; shift ;;
    *) extra+=("$1") ;;
  esac
  shift
done

cmake -S "$MESHLARK_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMESHLARK_BENCH=ON \
  -DMESHLARK_TESTS=OFF -DMESHLARK_SANITIZE=OFF >/dev/null
cmake --build "$build" -j 8 --target meshlark meshlark_per_face meshlark_without_looks \
  meshlark_gen_grid >/dev/null
programs=("$build/meshlark_per_face" "$build/meshlark_without_looks" "$build/meshlark")
names=(per-face without-looks batched)

# A grid of n x n vertices has 2 (n - 1)^2 triangles, or (n - 1)^2 quads.
n=$(python3 -c "import math; print(math.ceil(math.sqrt($triangles / 2)) + 1)")
mkdir -p "$grids"
models=()
for kind in triangles quads strips; do
  out=$grids/grid-$kind-$n.obj
  case $kind in
    triangles) args=() ;;
    quads) args=(--quads) ;;
    strips) args=(--strips) ;;
  esac
  # Generated files are kept between runs; the generator is deterministic.
  if [[ ! -s $out ]]; then
    "$build/bench/meshlark_gen_grid" --size "$n" --form v "${args[@]}" "$out" >&2
  fi
  models+=("$out")
done
for model in "$MESHLARK_ROOT"/../shared/real-models/*.obj; do
  if [[ -f $model && $(stat -c %s "$model") -gt 1000000 ]]; then
    models+=("$model")
  fi
done
models+=("${extra[@]}")

out_fd=

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The seconds in a timing line.
seconds_of() {
  local s=${1#*= }
  echo "${s% seconds}"
}

# One fresh process of program $1 on model $2 with the environment in $3
# ("unset" or a thread count): sets first (start to first frame), frame (the
# first frame's own timing line) and redraw (median redraw), in seconds.
one_run() {
  local program=$1 model=$2 threads=$3
  local env_args=(env -u LP_NUM_THREADS)
  [[ $threads == unset ]] || env_args=(env LP_NUM_THREADS="$threads")
  rm -f "$work/out"
  mkfifo "$work/out"
  local start now line
  start=$(date +%s%N)
  "${env_args[@]}" "$program" "$model" >"$work/out" 2>"$work/err" &
  program_pid=$!
  exec {out_fd}<"$work/out"
  if ! read -r -t 300 line <&"$out_fd"; then
    echo "frame_bench: no first frame from $program on $model: $(cat "$work/err")" >&2
    exit 1
  fi
  now=$(date +%s%N)
  first=$(awk -v a="$start" -v b="$now" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  frame=$(seconds_of "$line")
  # Keys go where the pointer is: there is no window manager.
  local window
  window=$(xdotool search --sync --name '^Meshlark$' | head -n 1)
  xdotool mousemove --window "$window" 5 5
  local times=()
  for ((k = 0; k < presses; k++)); do
    xdotool key Right
    if ! read -r -t 300 line <&"$out_fd"; then
      echo "frame_bench: no redraw after a key press" >&2
      exit 1
    fi
    times+=("$(seconds_of "$line")")
  done
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
  exec {out_fd}<&-
  redraw=$(printf '%s\n' "${times[@]}" | median)
  # The next process must not find this one's window.
  while xdotool search --name '^Meshlark$' >/dev/null 2>&1; do sleep 0.05; done
}

start_xvfb_session
printf 'model\tLP_NUM_THREADS\tdrawing\tstart to first frame s\tfirst frame s\tredraw s\n' \
  >"$work/all"
for model in "${models[@]}"; do
  for threads in unset 1; do
    for ((run = 1; run <= runs; run++)); do
      # Turns rotate, so no drawing always goes first.
      case $((run % 3)) in
        0) order=(0 1 2) ;;
        1) order=(1 2 0) ;;
        2) order=(2 0 1) ;;
      esac
      for p in "${order[@]}"; do
        one_run "${programs[p]}" "$model" "$threads"
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(basename "$model")" "$threads" "${names[p]}" \
          "$first" "$frame" "$redraw" | tee -a "$work/all" >&2
      done
    done
  done
done

# Medians over the runs: start to first frame, the first frame alone (its
# own timing line) and the redraws; the batched drawing without the looks
# against the per-face one, then the program against the drawing without
# the looks.
for pair in "per-face without-looks" "without-looks batched"; do
  read -r old_name new_name <<<"$pair"
  echo
  echo "$new_name against $old_name: seconds of each, then new / old"
  printf '%-24s %-6s %-19s %-19s %-19s\n' model LP "start to first" "first frame" redraw
  for model in "${models[@]}"; do
    name=$(basename "$model")
    for threads in unset 1; do
      pick() { awk -F'\t' -v m="$name" -v t="$threads" -v d="$1" -v c="$2" \
        '$1 == m && $2 == t && $3 == d { print $c }' "$work/all" | median; }
      line=$(printf '%-24s %-6s' "$name" "$threads")
      for column in 4 5 6; do
        old=$(pick "$old_name" "$column")
        new=$(pick "$new_name" "$column")
        line+=$(awk -v o="$old" -v n="$new" 'BEGIN { printf " %6.3f/%6.3f %4.2f", o, n, n / o }')
      done
      echo "$line"
    done
  done
done
