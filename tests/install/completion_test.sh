#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion, driven as bash drives it (COMP_WORDS, COMP_CWORD)
# in a folder of models, other files and folders: what each partial
# command line is offered.
#   completion_test.sh SOURCE
set -euo pipefail
source=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir sub look.obj
touch model.obj Model.OBJ packed.obj.gz notes.txt 'two words.obj' 'star*.obj' sub/inner.obj \
  model.obj.bak -- --version part.stl PART.STL.GZ scan.ply scan.ply.bak

# shellcheck source=/dev/null
source "$source/data/completion/meshlark.bash"

failed=0
# offers "WORD ..." CWORD "EXPECTED|..." : the sorted offers, joined by |.
offers() {
  local words=$1 cword=$2 expected=$3 got
  read -r -a COMP_WORDS <<<"$words"
  # A trailing blank in the line is an empty word being completed.
  [[ $words == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$cword
  _meshlark
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [[ $got != "$expected" ]]; then
    echo "completion: '$words' at word $cword offers '$got', not '$expected'" >&2
    failed=1
  fi
}

# Every model and folder, and no other file.
offers 'meshlark ' 1 'Model.OBJ|PART.STL.GZ|look.obj|model.obj|packed.obj.gz|part.stl|scan.ply|star*.obj|sub|two words.obj'
offers 'meshlark sc' 1 'scan.ply'
offers 'meshlark mo' 1 'model.obj'
offers 'meshlark sub/' 1 'sub/inner.obj'
offers 'meshlark no' 1 ''
# A name with a blank or a glob character stays one offer.
offers 'meshlark two' 1 'two words.obj'
offers 'meshlark star' 1 'star*.obj'
# The requests only as the sole word; elsewhere a dash starts a file name.
offers 'meshlark --' 1 '--help|--version'
offers 'meshlark --v' 1 '--version'
offers 'meshlark -- model.obj' 1 ''
offers 'meshlark model.obj --' 2 ''
offers 'meshlark model.obj mo' 2 'model.obj'

registered=$(complete -p meshlark)
if [[ $registered != *'-F _meshlark'* || $registered != *'-o filenames'* ]]; then
  echo "completion: registered as '$registered'" >&2
  failed=1
fi
if head -n 1 "$source/data/completion/meshlark.bash" | grep -q '^#!'; then
  echo "completion: the bash completion starts with a #! line" >&2
  failed=1
fi
exit "$failed"
