#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets everything up, builds, and opens the viewer on a model file (the
# bundled sample when none is given). Without a reachable X display it draws
# the model on a virtual one instead and saves a screenshot as a PNG.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

model=${1:-$MESHLARK_ROOT/models/torus.obj}
build=${MESHLARK_BUILD_DIR:-$MESHLARK_ROOT/build}

bash "$MESHLARK_ROOT/scripts/setup.sh"
# The default build, where the tests are built too; only the program is
# needed here.
meshlark_build default "$build" --target meshlark
viewer=$build/meshlark

if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  exec "$viewer" "$model"
fi

echo "meshlark: no X display reachable${DISPLAY:+ at $DISPLAY}; drawing on a virtual display (Xvfb) instead" >&2
start_xvfb_session

"$viewer" "$model" >"$work/out" &
program_pid=$!

# The first timing line says the first frame is on the screen.
for ((i = 0; i < 600; i++)); do
  grep -q '^Time for last frame' "$work/out" && break
  if ! kill -0 "$program_pid" 2>/dev/null; then
    cat "$work/out"
    status=0
    wait "$program_pid" || status=$?
    program_pid=
    echo "meshlark: the viewer ended before drawing (status $status)" >&2
    exit $((status == 0 ? 1 : status))
  fi
  sleep 0.1
done
if ! grep -q '^Time for last frame' "$work/out"; then
  echo "meshlark: no frame drawn within a minute" >&2
  exit 1
fi
cat "$work/out"

name=$(basename "$model")
shot=$build/screenshot-${name%.*}.png
sleep 0.2 # the swap has reached the server
xwd -silent -name Meshlark -out "$work/window.xwd"
convert "xwd:$work/window.xwd" "png:$shot"
echo "meshlark: screenshot of the window saved as $shot"
