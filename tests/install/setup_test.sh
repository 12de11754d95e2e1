#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Without root and without sudo, the setup script names what to install on
# one line and ends with status 1 (a package that cannot be there makes it
# reach that point on any machine).
#   setup_test.sh SOURCE
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

sed '0,/^packages=(/s//packages=(meshlark-no-such-package/' \
  "$source/scripts/setup.sh" >"$scratch/setup.sh"
grep -q meshlark-no-such-package "$scratch/setup.sh"
# A PATH with the tools the script needs and no sudo.
mkdir "$scratch/bin"
for tool in dpkg-query grep id; do
  ln -s "$(command -v "$tool")" "$scratch/bin/$tool"
done
chmod -R a+rX "$scratch"

run=(env -i "PATH=$scratch/bin" "$(command -v bash)" "$scratch/setup.sh")
if [[ $(id -u) -eq 0 ]]; then
  run=(setpriv --reuid=65534 --regid=65534 --clear-groups "${run[@]}")
fi
status=0
"${run[@]}" >"$scratch/out" 2>"$scratch/err" || status=$?

failed=0
if ((status != 1)); then
  echo "setup: status $status, not 1" >&2
  failed=1
fi
if [[ -s $scratch/out || $(wc -l <"$scratch/err") -ne 1 ]] ||
   ! grep -q 'apt-get install .*meshlark-no-such-package' "$scratch/err"; then
  echo "setup: not one line naming the packages:" >&2
  cat "$scratch/out" "$scratch/err" >&2
  failed=1
fi
exit "$failed"
