#!/usr/bin/env bash
# Builds the reader with every fast path off (the preset plain,
# -DMESHLARK_FAST_PATHS=OFF) and runs the reader's tests and the fuzz
# regressions there, so that the plain code is built and tested on its own.
#   scripts/plain.sh
# MESHLARK_PLAIN_BUILD sets the build folder (default build-plain/).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=${MESHLARK_PLAIN_BUILD:-$MESHLARK_ROOT/build-plain}
meshlark_build plain "$build"

"$build/tests/model/meshlark_model_tests" --gtest_brief=1
"$build/tests/model/meshlark_reference_tests" --gtest_brief=1
"$build/tests/hostile/meshlark_fuzz_replay" "$MESHLARK_ROOT/fuzz/regressions" \
  "$MESHLARK_ROOT/tests/hostile/corpus" "$MESHLARK_ROOT/models" >/dev/null
echo "meshlark plain build: the reader's tests passed with the fast paths off" >&2
