#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the reader's fuzz targets with clang and runs them: first a replay
# of every regression file through each, then SECONDS (default 60) of
# fuzzing seeded with the sample models, the test models and the hostile
# corpus. The fast target (each input read once, against the reference)
# gets the most time; the pipe, gzip text made from the input, the changed
# file and readobj a tenth each, with shorter inputs, the STL and PLY
# readers a fifth and the thumbnail's fit (a box from the input's first
# bytes) a twentieth. Each prints its executions per second.
#   scripts/fuzz.sh [SECONDS]
# MESHLARK_FUZZ_BUILD sets the build folder (default build-fuzz/). New crash
# inputs land in that folder's crashes/; once fixed, keep each one in
# fuzz/regressions/.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

seconds=${1:-60}
build=${MESHLARK_FUZZ_BUILD:-$MESHLARK_ROOT/build-fuzz}

meshlark_build fuzz "$build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# name, longest input, share of the time (the fast one takes the rest).
slow_share=$((seconds / 10 > 0 ? seconds / 10 : 1))
fit_share=$((seconds / 20 > 0 ? seconds / 20 : 1))
rest=$((seconds - 6 * slow_share - fit_share))
targets=(
  "reader 65536 $((rest > 0 ? rest : 1))"
  "pipe 16384 $slow_share"
  "gzip 16384 $slow_share"
  "changed 8192 $slow_share"
  "readobj 8192 $slow_share"
  "formats 16384 $((2 * slow_share))"
  "fit 64 $fit_share"
)

# The replay: -runs=0 runs every file of the folder once and stops.
for target in "${targets[@]}"; do
  read -r name _ _ <<<"$target"
  echo "meshlark fuzz: replaying fuzz/regressions through $name" >&2
  "$build/fuzz/meshlark_fuzz_$name" -runs=0 "$MESHLARK_ROOT/fuzz/regressions" \
    >"$build/fuzz/replay-$name.log" 2>&1 || {
    tail -n 60 "$build/fuzz/replay-$name.log" >&2
    echo "meshlark fuzz: FAILED replaying through $name" >&2
    exit 1
  }
done

# The seeds: every model file the project has made. Each target's working
# corpus grows in a folder of its own and is kept between runs.
seeds=$build/fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$build/crashes"
for dir in models tests/model/data tests/hostile/corpus tests/e2e fuzz/regressions; do
  if [[ -d $MESHLARK_ROOT/$dir ]]; then
    find "$MESHLARK_ROOT/$dir" -maxdepth 1 -type f \( -name '*.obj' -o -name '*.bin' -o -name '*.stl' \
      -o -name '*.ply' -o -name 'crash-*' \) \
      -exec cp -t "$seeds" {} +
  fi
done

for target in "${targets[@]}"; do
  read -r name max_len share <<<"$target"
  work=$build/fuzz/corpus-$name
  log=$build/fuzz/last-run-$name.log
  # A target's own words where it has them, else the OBJ format's.
  dict=$MESHLARK_ROOT/fuzz/$name.dict
  [[ -f $dict ]] || dict=$MESHLARK_ROOT/fuzz/obj.dict
  mkdir -p "$work"
  echo "meshlark fuzz: fuzzing $name for $share s (inputs up to $max_len bytes)" >&2
  status=0
  "$build/fuzz/meshlark_fuzz_$name" -max_total_time="$share" -timeout=10 -rss_limit_mb=4096 \
    -max_len="$max_len" -print_final_stats=1 \
    -dict="$dict" -artifact_prefix="$build/crashes/$name-" \
    "$work" "$seeds" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    tail -n 60 "$log" >&2
    echo "meshlark fuzz: $name FAILED (status $status); the input is in $build/crashes/" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  echo "meshlark fuzz: $name: ${runs:-?} runs, ${rate:-?} a second, peak ${rss:-?} MB," \
    "corpus $(find "$work" -type f | wc -l) inputs; log in $log" >&2
done
