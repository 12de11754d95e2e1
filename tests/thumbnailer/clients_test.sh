#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Thumbnails of every sample model and the client fixtures through a file
# manager's client (clients.py), against a build installed into a prefix
# of its own or against the installed package.
#   clients_test.sh gnome|tumbler --build BUILD | --installed [--runs N]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
client=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $2 in
  --build)
    prefix=$work/prefix
    cmake --install "$3" --prefix "$prefix" >/dev/null
    # What the package's trigger does for /usr: the MIME types of the
    # prefix's share folder, for the clients to find there.
    update-mime-database "$prefix/share/mime" 2>/dev/null
    shift 3
    ;;
  --installed)
    prefix=/usr
    shift 2
    ;;
  *)
    echo "usage: clients_test.sh gnome|tumbler --build BUILD | --installed [--runs N]" >&2
    exit 2
    ;;
esac
# A compressed model, known by the MIME type the package adds, and a
# damaged one.
fixtures=$work/fixtures
mkdir "$fixtures"
gzip -c "$prefix/share/meshlark/models/cube.obj" >"$fixtures/cube.obj.gz"
printf '\037\213\010\000not deflate at all' >"$fixtures/damaged.obj.gz"
status=0
/usr/bin/python3 "$here/clients.py" "$client" "$prefix" "$work" "$@" \
  --pictures "$prefix"/share/meshlark/models/* "$here"/clients/pictures/* \
  "$fixtures/cube.obj.gz" \
  --failures "$here"/clients/failures/* "$fixtures/damaged.obj.gz" || status=$?
exit "$status"
