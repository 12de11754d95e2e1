#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the reader with every fast path off (the preset plain,
# -DMESHLARK_FAST_PATHS=OFF), and with the fast paths but without their
# vector code (the preset nosimd, -DMESHLARK_SIMD=OFF, as on machines
# without SSE2 and AVX2), and runs the reader's tests and the fuzz
# regressions in each, so that the plain code and the fast paths' plain
# siblings are built and tested on their own.
#   scripts/plain.sh
# MESHLARK_PLAIN_BUILD sets the first build folder (default build-plain/),
# MESHLARK_NOSIMD_BUILD the second (default build-nosimd/).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

for preset in plain nosimd; do
  if [[ $preset == plain ]]; then
    build=${MESHLARK_PLAIN_BUILD:-$MESHLARK_ROOT/build-plain}
  else
    build=${MESHLARK_NOSIMD_BUILD:-$MESHLARK_ROOT/build-nosimd}
  fi
  meshlark_build "$preset" "$build"
  "$build/tests/model/meshlark_model_tests" --gtest_brief=1
  "$build/tests/model/meshlark_reference_tests" --gtest_brief=1
  "$build/tests/hostile/meshlark_fuzz_replay" "$MESHLARK_ROOT/fuzz/regressions" \
    "$MESHLARK_ROOT/tests/hostile/corpus" "$MESHLARK_ROOT/models" >/dev/null
done
echo "meshlark plain builds: the reader's tests passed with the fast paths off" \
  "and without their vector code" >&2
