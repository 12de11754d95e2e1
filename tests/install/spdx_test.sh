#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, build and script file of the project names its licence in
# an SPDX line at its top (after a #! or #compdef line), in its own comment
# syntax; model files and test fixtures are data and carry none.
#   spdx_test.sh SOURCE
set -euo pipefail
cd "$1"
failed=0
while IFS= read -r -d '' file; do
  case $file in
    *.cpp | *.h) want='// SPDX-License-Identifier: MIT' ;;
    *.1.in) want='.\" SPDX-License-Identifier: MIT' ;;
    *) want='# SPDX-License-Identifier: MIT' ;;
  esac
  first=$(head -n 1 "$file")
  case $first in
    '#!'* | '#compdef'* | "'\\\""*) line=$(sed -n 2p "$file") ;;
    *) line=$first ;;
  esac
  if [[ $line != "$want" ]]; then
    echo "spdx: $file does not start with '$want'" >&2
    failed=1
  fi
done < <(find CMakeLists.txt .ci driver model normals viewer toolkit tests bench fuzz scripts data doc \
              debian/rules debian/tests \
              \( -path tests/hostile/corpus -o -path fuzz/regressions \) -prune -o -type f \
              \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name '*.bash' \
                 -o -name CMakeLists.txt -o -name '*.cmake' -o -name '*.1.in' -o -name '_*' \
                 -o -path 'debian/rules' -o -path 'debian/tests/installed-*' -o -path '.ci/*' \) \
              -print0 2>/dev/null)
exit "$failed"
