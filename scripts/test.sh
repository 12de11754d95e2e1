#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets everything up, builds, and runs every test (under its own Xvfb).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

bash "$MESHLARK_ROOT/scripts/setup.sh"

build=$MESHLARK_ROOT/build
meshlark_build default "$build"

start_xvfb
trap stop_xvfb EXIT
export LP_NUM_THREADS=1

meshlark_ctest "$build"

# Sturdiness: the reader's tests with every fast path off, its unit tests
# built for arm64, s390x and i386 and run under qemu-user, every test again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz regressions
# and a short fuzz run, and the reader under valgrind over the hostile corpus.
stop_xvfb
bash "$MESHLARK_ROOT/scripts/plain.sh"
bash "$MESHLARK_ROOT/scripts/cross.sh"
bash "$MESHLARK_ROOT/scripts/sanitize.sh"
bash "$MESHLARK_ROOT/scripts/fuzz.sh" 60
bash "$MESHLARK_ROOT/scripts/valgrind.sh" "$build"
