#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the reader under valgrind's memcheck over the hostile corpus, lines of
# a megabyte (from a file and on a pipe), a folder and a missing path (through meshlark_dump, a loader
# that needs no display), and the fuzz regressions through every fuzz target's
# checks. Any error valgrind reports fails the run.
#   scripts/valgrind.sh [BUILD]   (default build/, as scripts/test.sh builds it)
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=${1:-$MESHLARK_ROOT/build}
dump=$build/tests/hostile/meshlark_dump
replay=$build/tests/hostile/meshlark_fuzz_replay
if [[ ! -x $dump || ! -x $replay ]]; then
  echo "meshlark valgrind: build $build with the tests first" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/a-folder.obj"
{
  printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\n#'
  head -c 1048576 /dev/zero | tr '\0' 'x'
  printf '\nf'
  for ((i = 0; i < 1000; i++)); do printf ' 1 2 3%.0s' {1..175}; done
  printf '\n'
} >"$scratch/megabyte.obj"

# The records are never freed by design, so leaks are not looked for here
# (LeakSanitizer's run sees them, with that one suppression).
memcheck=(valgrind --quiet --error-exitcode=99 --leak-check=no --track-origins=yes)
failed=0
inputs=("$MESHLARK_ROOT"/tests/hostile/corpus/* "$scratch/megabyte.obj"
        "$scratch/a-folder.obj" "$scratch/no-such-file.obj")
for input in "${inputs[@]}"; do
  status=0
  "${memcheck[@]}" "$dump" "$input" >/dev/null 2>"$scratch/err" || status=$?
  # The loader's own statuses are 0 (read) and 1 (refused by the reader);
  # 99 is valgrind's, anything else a crash or a broken record.
  if ((status > 1)); then
    echo "meshlark valgrind: $input: status $status" >&2
    grep -v '^meshlark: ' "$scratch/err" >&2 || true
    failed=1
  fi
done
# The same lines on a pipe, which the reader copies into memory.
status=0
cat "$scratch/megabyte.obj" | "${memcheck[@]}" "$dump" /dev/stdin >/dev/null 2>"$scratch/err" ||
  status=$?
if ((status > 1)); then
  echo "meshlark valgrind: a pipe: status $status" >&2
  grep -v '^meshlark: ' "$scratch/err" >&2 || true
  failed=1
fi
status=0
"${memcheck[@]}" "$replay" "$MESHLARK_ROOT/fuzz/regressions" >/dev/null 2>"$scratch/err" || status=$?
if ((status != 0)); then
  echo "meshlark valgrind: fuzz regressions: status $status" >&2
  grep -v '^replay ' "$scratch/err" >&2 || true
  failed=1
fi

if ((failed)); then
  echo "meshlark valgrind: FAILED" >&2
  exit 1
fi
echo "meshlark valgrind: ${#inputs[@]} inputs and the fuzz regressions, no errors" >&2
