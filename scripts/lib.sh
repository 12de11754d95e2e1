# SPDX-License-Identifier: MIT
# Shared shell helpers; source this file.

MESHLARK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Configures the build of a preset of CMakePresets.json (default, asan,
# fuzz, bench) into the folder $2 and builds it; more arguments go to
# cmake --build (a --target, say).
meshlark_build() {
  local preset=$1 dir=$2
  shift 2
  cmake -S "$MESHLARK_ROOT" --preset "$preset" -B "$dir" >/dev/null
  cmake --build "$dir" -j "$(nproc)" "$@"
}

# Runs the tests of the build folder $1 (more arguments go to ctest). The
# unit tests run with no display and no way to start an X server, as
# ctest -L unit promises; the rest (labels x11, e2e, soak), which drive an
# X server, are run once more when they fail, for the server's event timing
# on a loaded machine; a unit test's fault must not hide behind a second try.
meshlark_ctest() {
  local dir=$1 status=0
  shift
  env -u DISPLAY MESHLARK_NO_X_SERVER=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -L '^unit$' "$@" || status=1
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -LE '^unit$' \
    --repeat until-pass:2 "$@" || status=1
  return "$status"
}

# Starts an Xvfb on a free display number and exports DISPLAY and XVFB_PID.
# Extra arguments go to Xvfb (for instance -extension GLX).
start_xvfb() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp "$@" 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local number
  if ! read -r -t 20 number <"$fifo"; then
    rm -f "$fifo"
    echo "meshlark: Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$number"
  export XVFB_PID
}

# For a script that runs one program at a time on an Xvfb of its own:
# starts the server (start_xvfb, with the arguments), makes a scratch folder
# in $work and, when the script exits, ends the program whose process id is
# in $program_pid (empty: none), stops the server and removes the folder.
start_xvfb_session() {
  start_xvfb "$@"
  work=$(mktemp -d)
  program_pid=
  trap end_xvfb_session EXIT
}

end_xvfb_session() {
  if [[ -n ${program_pid:-} ]]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  stop_xvfb
  rm -rf "${work:?}"
}

stop_xvfb() {
  if [[ -n ${XVFB_PID:-} ]]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    unset XVFB_PID
  fi
}
