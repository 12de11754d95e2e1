#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test there (the hostile corpus and the fuzz regressions among
# them) under its own Xvfb.
#   scripts/sanitize.sh [ctest arguments]
# MESHLARK_ASAN_BUILD sets the build folder (default build-asan/).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=${MESHLARK_ASAN_BUILD:-$MESHLARK_ROOT/build-asan}
meshlark_build asan "$build"

start_xvfb
trap stop_xvfb EXIT
export LP_NUM_THREADS=1
# Leaks are looked for too: the records that are never freed by design stay
# reachable (from main or the viewer's state) until exit, and the tests that
# read many models give them back, so no suppression is needed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

meshlark_ctest "$build" "$@"
