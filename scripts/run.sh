#!/usr/bin/env bash
# Sets everything up, builds, and opens the viewer on a model file
# (the bundled sample when none is given).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

model=${1:-$MESHLARK_ROOT/models/torus.obj}

bash "$MESHLARK_ROOT/scripts/setup.sh"
meshlark_build "$MESHLARK_ROOT/build" -DMESHLARK_TESTS=OFF

exec "$MESHLARK_ROOT/build/meshlark" "$model"
