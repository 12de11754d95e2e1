#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The thumbnail benchmark: the wall time of one fresh meshlark-thumbnailer
# process making a 256-pixel thumbnail (or --size) against one fresh f3d
# process saving a picture of that size, on a grid of the Stanford bunny's
# size (about 69 thousand triangles), a grid of about a million triangles,
# the same million triangles as a binary STL file, and the bundled torus.
# The two take turns within each run so that the machine's load hits both
# alike; the medians, the spread and their ratio are printed. f3d as Debian
# builds it draws only through X, so it gets an Xvfb (started once, outside
# the timings); the thumbnailer needs none.
# usage: bench/thumbnail_bench.sh [--runs N] [--size PIXELS] [MORE.obj ...]
# BUILD (default build-thumbnail/) and GRIDS (default
# /tmp/meshlark-thumbnail-grids) may be set in the environment.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

build=${BUILD:-$MESHLARK_ROOT/build-thumbnail}
grids=${GRIDS:-${TMPDIR:-/tmp}/meshlark-thumbnail-grids}
runs=5
size=256
extra=()
while (($#)); do
  case $1 in
    --runs) runs=$2; shift ;;
    --size) size=$2; shift ;;
    *) extra+=("$1") ;;
  esac
  shift
done
command -v f3d >/dev/null || { echo "thumbnail_bench: f3d is not installed" >&2; exit 1; }

cmake -S "$MESHLARK_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMESHLARK_BENCH=ON \
  -DMESHLARK_TESTS=OFF -DMESHLARK_SANITIZE=OFF >/dev/null
cmake --build "$build" -j 4 --target meshlark-thumbnailer meshlark_gen_grid >/dev/null
thumbnailer=$build/meshlark-thumbnailer

# A grid of n x n vertices has 2 (n - 1)^2 triangles: 69192 and 1002528.
mkdir -p "$grids"
models=()
for n in 187 709; do
  out=$grids/grid-$n.obj
  [[ -s $out ]] || "$build/bench/meshlark_gen_grid" --size "$n" --form v "$out" >&2
  models+=("$out")
done
stl=$grids/grid-709.stl
[[ -s $stl ]] || "$build/bench/meshlark_gen_grid" --stl --size 709 "$stl" >&2
models+=("$stl")
models+=("$MESHLARK_ROOT/models/torus.obj" "${extra[@]}")

work=$(mktemp -d)
finish() {
  stop_xvfb
  rm -rf "$work"
}
trap finish EXIT
start_xvfb

# Runs the command once; prints its wall time in seconds. A failure or a
# missing picture ends the benchmark.
timed() {
  local picture=$1
  shift
  rm -f "$picture"
  local start end
  start=$(date +%s%N)
  if ! "$@" >/dev/null 2>"$work/err" || [[ ! -s $picture ]]; then
    echo "thumbnail_bench: $* failed: $(cat "$work/err")" >&2
    exit 1
  fi
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
spread() {
  sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo, hi }'
}

printf '%-28s %10s %13s %10s %13s %7s\n' model meshlark spread f3d spread ratio
for model in "${models[@]}"; do
  ours=() theirs=()
  for ((run = 1; run <= runs; run++)); do
    # Turns alternate, so neither program always goes first.
    for turn in $( ((run % 2)) && echo "ours theirs" || echo "theirs ours"); do
      if [[ $turn == ours ]]; then
        ours+=("$(timed "$work/ours.png" "$thumbnailer" -s "$size" "$model" "$work/ours.png")")
      else
        theirs+=("$(timed "$work/theirs.png" f3d --output "$work/theirs.png" \
          --resolution "$size,$size" "$model")")
      fi
    done
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-28s %9.3fs %13s %9.3fs %13s %6.2fx\n' "$(basename "$model")" "$a" \
    "$(printf '%s\n' "${ours[@]}" | spread)" "$b" "$(printf '%s\n' "${theirs[@]}" | spread)" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
done
