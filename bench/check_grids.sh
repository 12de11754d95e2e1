#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes small grids in every corner form and face kind, then has the load
# benchmark compare the two loaders on them and on the sample models.
# usage: check_grids.sh GENERATOR BENCH MODELS_DIR
set -euo pipefail
gen=$1
bench=$2
models=$3

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

files=()
for size in 2 9 40; do
  for form in v vt vn vtn; do
    for kind in "" --strips --quads; do
      out="$dir/grid-$size-$form$kind.obj"
      "$gen" --size "$size" --form "$form" $kind --strip-line 7 "$out" >/dev/null
      files+=("$out")
      if [[ $form == v || $form == vt ]]; then
        out="$dir/grid-$size-$form-normal-lines$kind.obj"
        "$gen" --size "$size" --form "$form" --normal-lines $kind --strip-line 7 "$out" >/dev/null
        files+=("$out")
      fi
    done
  done
done
shopt -s nullglob
files+=("$models"/*.obj)

"$bench" --check "${files[@]}"
