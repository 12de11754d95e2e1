#!/usr/bin/env bash
# Builds the reader's fuzz target with clang and runs it: first a replay of
# every regression file, then SECONDS (default 60) of fuzzing seeded with the
# sample models, the test models and the hostile corpus.
#   scripts/fuzz.sh [SECONDS]
# MESHLARK_FUZZ_BUILD sets the build folder (default build-fuzz/). New crash
# inputs land in that folder's crashes/; once fixed, keep each one in
# fuzz/regressions/.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

seconds=${1:-60}
build=${MESHLARK_FUZZ_BUILD:-$MESHLARK_ROOT/build-fuzz}
fuzzer=$build/fuzz/meshlark_fuzz_reader

meshlark_build fuzz "$build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The replay: -runs=0 runs every file of the folder once and stops.
echo "meshlark fuzz: replaying fuzz/regressions" >&2
"$fuzzer" -runs=0 "$MESHLARK_ROOT/fuzz/regressions"

# The seeds: every model file the project has made. The working corpus grows
# in a folder of its own and is kept between runs.
seeds=$build/fuzz/seeds
work=$build/fuzz/corpus
rm -rf "$seeds"
mkdir -p "$seeds" "$work" "$build/crashes"
for dir in models tests/model/data tests/hostile/corpus tests/e2e fuzz/regressions; do
  if [[ -d $MESHLARK_ROOT/$dir ]]; then
    find "$MESHLARK_ROOT/$dir" -maxdepth 1 -type f \( -name '*.obj' -o -name '*.bin' -o -name 'crash-*' \) \
      -exec cp -t "$seeds" {} +
  fi
done

echo "meshlark fuzz: fuzzing for $seconds s" >&2
log=$build/fuzz/last-run.log
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
  -print_final_stats=1 \
  -dict="$MESHLARK_ROOT/fuzz/obj.dict" -artifact_prefix="$build/crashes/" \
  "$work" "$seeds" >"$log" 2>&1 || status=$?

grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" >&2 || true
echo "meshlark fuzz: corpus $(find "$work" -type f | wc -l) inputs; log in $log" >&2
if ((status != 0)); then
  tail -n 60 "$log" >&2
  echo "meshlark fuzz: FAILED (status $status); the input is in $build/crashes/" >&2
  exit 1
fi
