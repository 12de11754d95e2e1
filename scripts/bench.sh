#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the load benchmark (optimised), writes grid models of about 150 MB in
# the vertex, vertex-normal and vertex-texture-normal forms and one of the
# Stanford bunny's size, and runs the benchmark on them and on the real
# models kept beside the checkout; then the STL and PLY benchmark on grids
# of a million triangles in each form.
# usage: scripts/bench.sh [--tsv] [--runs N] [--processes P] [--mb SIZE]
#                         [MORE.obj ...]
# Each loader reads each file in P fresh processes (default 3) after one
# unmeasured process of its own (--settle): the cold figure is the median of
# their first loads, best and median are over all later loads.
# BUILD (default build-bench/) and GRIDS (default /tmp/meshlark-grids) may
# be set in the environment.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=${BUILD:-$MESHLARK_ROOT/build-bench}
grids=${GRIDS:-${TMPDIR:-/tmp}/meshlark-grids}
mb=150
processes=3
bench_args=()
extra=()
while (($#)); do
  case $1 in
    --tsv) bench_args+=(--tsv) ;;
    --runs) bench_args+=(--runs "$2"); shift ;;
    --processes) processes=$2; shift ;;
    --mb) mb=$2; shift ;;
    *) extra+=("$1") ;;
  esac
  shift
done

meshlark_build bench "$build" >/dev/null

mkdir -p "$grids"
files=()
for form in v vn vtn; do
  out=$grids/grid-$form-${mb}mb.obj
  # Generated files are kept between runs; the generator is deterministic.
  if [[ ! -s $out ]]; then
    "$build/bench/meshlark_gen_grid" --mb "$mb" --form "$form" "$out" >&2
  fi
  files+=("$out")
done
# Most real models, and every thumbnail's, are this small (36,100 vertices,
# 71,442 triangles, 2.5 MB, normals generated): start-up and the first
# touch of memory weigh as much as the reading there.
out=$grids/grid-v-bunny-sized.obj
if [[ ! -s $out ]]; then
  "$build/bench/meshlark_gen_grid" --size 190 --form v "$out" >&2
fi
files+=("$out")
# Two triangles: the whole-process figures of this one are start-up alone.
out=$grids/grid-v-two-triangles.obj
if [[ ! -s $out ]]; then
  "$build/bench/meshlark_gen_grid" --size 2 --form v "$out" >&2
fi
files+=("$out")
shopt -s nullglob
files+=("$MESHLARK_ROOT"/../shared/real-models/*.obj)
files+=("${extra[@]}")

"$build/bench/meshlark_load_bench" --processes "$processes" --settle \
  "${bench_args[@]}" "${files[@]}"

# STL and PLY: grids of a million triangles in each form against assimp and
# the floor, and an OBJ file of the same triangles.
echo
"$build/bench/meshlark_formats_bench" --runs "$((processes > 5 ? processes : 5))" "$grids"
