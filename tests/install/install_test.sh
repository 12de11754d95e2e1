#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks what lands there.
#   install_test.sh BUILD VERSION [viewer|no-viewer]
set -euo pipefail
build=$1
version=$2
if [[ ${3:-viewer} == no-viewer ]]; then
  echo "install: skipped: the build has no viewer (MESHLARK_VIEWER=OFF)"
  exit 77
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
fail() {
  echo "install: $*" >&2
  failed=1
}
for file in bin/meshlark share/man/man1/meshlark.1 share/applications/meshlark.desktop \
    share/icons/hicolor/scalable/apps/meshlark.svg share/doc/meshlark/README.md \
    share/meshlark/models/cube.obj share/meshlark/models/globe.obj \
    share/meshlark/models/ribbon.obj share/meshlark/models/torus.obj \
    share/meshlark/models/bracket.stl share/meshlark/models/gear.stl \
    share/meshlark/models/dome.ply share/meshlark/models/hills.ply \
    share/meshlark/models/cloud.ply \
    share/mime/packages/meshlark.xml \
    share/bash-completion/completions/meshlark share/zsh/vendor-completions/_meshlark \
    bin/meshlark-thumbnailer share/man/man1/meshlark-thumbnailer.1 \
    share/thumbnailers/meshlark.thumbnailer; do
  [[ -s $prefix/$file ]] || fail "$file is missing"
done
[[ -x $prefix/bin/meshlark ]] || fail "bin/meshlark is not executable"
[[ -x $prefix/bin/meshlark-thumbnailer ]] || fail "bin/meshlark-thumbnailer is not executable"

# The icon as PNGs of every size a menu asks for: the PNG header's width
# and height, big-endian at bytes 16 and 20.
for size in 16 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/meshlark.png
  if [[ ! -s $png ]]; then
    fail "the ${size}x${size} icon is missing"
    continue
  fi
  header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
  width=${header:32:8} height=${header:40:8}
  [[ ${header:0:16} == 89504e470d0a1a0a ]] || fail "the ${size}x${size} icon is not a PNG"
  ((16#${width:-0} == size && 16#${height:-0} == size)) ||
    fail "the ${size}x${size} icon is $((16#${width:-0}))x$((16#${height:-0}))"
done
[[ -z $(find "$prefix" -name 'icon-theme.cache') ]] || fail "an icon cache was installed"

# In a cross build the program runs through the tests' emulator.
read -ra emulator <<<"${MESHLARK_TEST_EMULATOR:-}"
out=$("${emulator[@]}" "$prefix/bin/meshlark" --version) || fail "meshlark --version failed"
[[ $out == "meshlark $version" ]] || fail "meshlark --version says '$out'"

desktop=$prefix/share/applications/meshlark.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate complains"
for line in 'TryExec=meshlark' 'Exec=meshlark %f' 'Icon=meshlark' 'Terminal=false' \
    'Categories=Graphics;Viewer;3DGraphics;' \
    'MimeType=model/obj;application/x-tgif;model/x-compressed-obj;model/stl;model/x.stl-ascii;model/x.stl-binary;model/x-ply;' \
    'Keywords=3D;model;mesh;OBJ;STL;PLY;viewer;' 'StartupWMClass=Meshlark'; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
done

# The thumbnailer entry runs the program with the desktop entry's types.
thumbnailer=$prefix/share/thumbnailers/meshlark.thumbnailer
for line in '[Thumbnailer Entry]' 'TryExec=meshlark-thumbnailer' \
    'Exec=meshlark-thumbnailer -s %s %i %o' "$(grep '^MimeType=' "$desktop")"; do
  grep -qxF "$line" "$thumbnailer" || fail "the thumbnailer entry lacks $line"
done
out=$("$prefix/bin/meshlark-thumbnailer" --version) || fail "meshlark-thumbnailer --version failed"
[[ $out == "meshlark-thumbnailer $version" ]] || fail "meshlark-thumbnailer --version says '$out'"

for page in "$prefix"/share/man/man1/meshlark.1 "$prefix"/share/man/man1/meshlark-thumbnailer.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
  [[ -z $warnings ]] || fail "groff warns on $page: $warnings"
  grep -q '@[A-Z_]*@' "$page" && fail "$page has unfilled @names@"
done

# The compressed model's type, as the MIME database builds it from the
# package file: its glob and its parent type.
mime=$prefix/mime-check
mkdir -p "$mime/packages"
cp "$prefix/share/mime/packages/meshlark.xml" "$mime/packages/"
update-mime-database "$mime" >/dev/null 2>&1 || fail "update-mime-database failed"
grep -qxF 'model/x-compressed-obj:*.obj.gz' "$mime/globs" ||
  fail "the MIME database does not give *.obj.gz its type"
grep -qxF 'model/x-ply:*.ply' "$mime/globs" ||
  fail "the MIME database does not give *.ply its type"
grep -qF 'model/x-ply' "$mime/magic" ||
  fail "the MIME database does not know a PLY by its first bytes"
grep -qxF 'model/x-compressed-obj application/gzip' "$mime/subclasses" ||
  fail "the MIME database does not make the type a kind of application/gzip"

page=$prefix/share/man/man1/meshlark.1
grep -qF "meshlark $version" "$page" || fail "the manual page does not give version $version"
# FILES and EXAMPLES name the models where this install put them, not
# where the build was configured to put them.
grep -qxF ".I $prefix/share/meshlark/models" "$page" ||
  fail "the manual page's FILES does not name $prefix/share/meshlark/models"
grep -qxF "meshlark $prefix/share/meshlark/models/torus.obj" "$page" ||
  fail "the manual page's EXAMPLES does not open $prefix/share/meshlark/models/torus.obj"
grep -qxF "meshlark-thumbnailer -s 512 $prefix/share/meshlark/models/torus.obj torus.png" \
  "$prefix/share/man/man1/meshlark-thumbnailer.1" ||
  fail "meshlark-thumbnailer's EXAMPLES does not draw $prefix/share/meshlark/models/torus.obj"
grep -qxF ".I $prefix/share/thumbnailers/meshlark.thumbnailer" \
  "$prefix/share/man/man1/meshlark-thumbnailer.1" ||
  fail "meshlark-thumbnailer's page does not name $prefix/share/thumbnailers/meshlark.thumbnailer"
grep -qxF '.BR meshlark-thumbnailer (1),' "$page" ||
  fail "the manual page's SEE ALSO does not name meshlark-thumbnailer"
for page in "$page" "$prefix/share/man/man1/meshlark-thumbnailer.1"; do
  grep -qE '^\.TH [A-Z-]+ 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}" ' "$page" ||
    fail "$page: the .TH line gives no date"
done

if ((failed)); then
  exit 1
fi
echo "install: every file in place under a temporary prefix"
