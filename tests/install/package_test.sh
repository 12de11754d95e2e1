#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package's files agree with the project: debian/changelog gives
# the version of CMake's project(), and Build-Depends names exactly the
# packages that scripts/setup.sh lists for the build and the plain tests,
# but the compiler and make: a package build has them from build-essential,
# which lintian holds against naming them there.
#   package_test.sh SOURCE VERSION
set -euo pipefail
source=$1
version=$2
failed=0

changelog=$(sed -n '1s/^meshlark (\([^)]*\)).*/\1/p' "$source/debian/changelog")
if [[ $changelog != "$version" ]]; then
  echo "package: debian/changelog is at '$changelog', the project at $version" >&2
  failed=1
fi

# The first packages=( ... ) group of the setup script, which a bare
# machine needs whole; the package build has g++ and make already.
essential=$'g++\nmake'
setup_all=$(awk '/^packages=\(/ { on = 1; next } on && /^\)/ { exit }
                 on { sub(/#.*/, ""); print }' "$source/scripts/setup.sh" | tr -s ' \t' '\n' |
            sed '/^$/d' | sort -u)
setup=$(grep -vxF "$essential" <<<"$setup_all" || true)
# Build-Depends, its continuation lines, without versions, build profiles,
# architectures and debhelper.
control=$(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
               on && /^[ \t]/ { print; next } { on = 0 }' "$source/debian/control" |
          tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/<[^>]*>//g' -e 's/\[[^]]*\]//g' \
                             -e 's/[[:space:]]//g' | sed '/^$/d' |
          grep -vx 'debhelper-compat' | sort -u)
while read -r tool; do
  if ! grep -qxF "$tool" <<<"$setup_all"; then
    echo "package: scripts/setup.sh does not install $tool for a bare machine" >&2
    failed=1
  fi
  if grep -qxF "$tool" <<<"$control"; then
    echo "package: Build-Depends names $tool, which build-essential brings" >&2
    failed=1
  fi
done <<<"$essential"
if [[ -z $setup || $setup != "$control" ]]; then
  echo "package: debian/control's Build-Depends and scripts/setup.sh's first group differ:" >&2
  diff <(echo "$setup") <(echo "$control") | sed -n 's/^</  only in setup.sh:/p; s/^>/  only in debian\/control:/p' >&2
  failed=1
fi

if ((failed)); then
  exit 1
fi
echo "package: version $version and the build dependencies agree"
