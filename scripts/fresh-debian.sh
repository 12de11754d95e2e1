#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tries the project as a new user would, on minimal Debian 12 systems made
# with debootstrap: in a first one, a clean clone of this checkout runs the
# README's two commands as root; a second one, with the build dependencies
# alone, builds the Debian package (with nocheck first, then as a user
# whose HOME is missing), lints it, and runs the README's install without
# a package; a third installs the package with apt-get and runs each of
# its installed-package tests (debian/tests/control) with autopkgtest,
# which installs the test's Depends alone. One line per step; the first
# failing step ends the run with its status, and the logs stay in the
# work folder.
#   scripts/fresh-debian.sh [WORK]   (default build-fresh/; run as root)
# The base system is kept in WORK/base between runs; delete it to start anew.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

work=${1:-$MESHLARK_ROOT/build-fresh}
suite=bookworm
mkdir -p "$work"
work=$(cd "$work" && pwd)
log=$work/log
mounts=()

step=0
say() { echo "fresh-debian: $*"; }
# Runs one step, its output into the log; stops the script if it fails.
run_step() {
  local what=$1
  shift
  step=$((step + 1))
  local status=0
  echo "=== step $step: $what" >>"$log"
  "$@" >>"$log" 2>&1 || status=$?
  if ((status != 0)); then
    say "step $step: $what: FAILED (status $status); last lines of $log:"
    tail -n 30 "$log" | sed 's/^/  | /'
    exit "$status"
  fi
  say "step $step: $what: ok"
}

unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
  done
  mounts=()
}
trap unmount_all EXIT

if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-debian: debootstrap and the systems' mount namespaces need root" >&2
  exit 1
fi
: >"$log"

# The host's own Debian source: the first deb line of its deb822 files that
# serves the suite itself (not -updates or -security), else the classic list.
host_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk -v suite="$suite" '
      /^[[:space:]]*$/ { if (deb && has && uri != "") { print uri; exit } deb = has = 0; uri = ""; next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) has = 1 }
      END { if (deb && has && uri != "") print uri }' "$f" | head -n 1
  done | head -n 1
  if [[ -f /etc/apt/sources.list ]]; then
    awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }' /etc/apt/sources.list
  fi
}

install_debootstrap() {
  command -v debootstrap >/dev/null && return 0
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
}

make_base() {
  [[ -f $work/base/.complete ]] && return 0
  rm -rf "$work/base.partial"
  debootstrap --variant=minbase "$suite" "$work/base.partial" "$mirror"
  # The host's package lists (with its updates and security suites) replace
  # the single line debootstrap writes, so the systems see what the host sees.
  if compgen -G '/etc/apt/sources.list.d/*.sources' >/dev/null; then
    rm -f "$work/base.partial/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/*.sources "$work/base.partial/etc/apt/sources.list.d/"
  fi
  touch "$work/base.partial/.complete"
  rm -rf "$work/base"
  mv "$work/base.partial" "$work/base"
}

# Unmounts whatever is still mounted inside a system folder (left by a run
# that was killed), deepest first.
unmount_under() {
  local mount
  awk -v root="$1" 'index($2, root "/") == 1 { print $2 }' /proc/mounts | sort -r |
    while read -r mount; do umount "$mount" || umount -l "$mount"; done
}

# A new system: a copy of the base, with the kernel's file systems mounted.
# The old copy goes first, never following a mount out of it.
new_system() {
  local root=$1
  unmount_under "$root"
  rm -rf --one-file-system "$root"
  cp -a "$work/base" "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount -t proc proc "$root/proc" && mounts+=("$root/proc")
  mount --bind /sys "$root/sys" && mounts+=("$root/sys")
  mount --bind /dev "$root/dev" && mounts+=("$root/dev")
  mount --bind /dev/pts "$root/dev/pts" && mounts+=("$root/dev/pts")
  mount -t tmpfs tmpfs "$root/dev/shm" && mounts+=("$root/dev/shm")
}

# Runs a command as root inside a system, with a clean environment. The
# system becomes the root of a mount namespace of its own (pivot_root),
# not a chroot: the kernel refuses a new user namespace inside a chroot,
# so bubblewrap, which GNOME's thumbnail factory runs the thumbnailer in,
# could make no sandbox there and its tests would only be skipped.
in_system() {
  unshare --mount --fork -- bash -c '
    root=$1
    mount --make-rprivate /
    mount --rbind "$root" "$root"
    cd "$root"
    pivot_root . mnt
    umount -l /mnt
    exec /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      DEBIAN_FRONTEND=noninteractive bash -c "$2"' in_system "$1" "$2"
}

# The commands of the README's "Two commands" section, as written there; an
# argument shown in brackets is optional and left out.
readme_commands() {
  awk '/^## /{ on = ($0 == "## Two commands") } on && /^    [^ ]/' "$MESHLARK_ROOT/README.md" |
    sed -e 's/^    //' -e 's/ \[[^]]*\]//g'
}

# The commands of the README's Install section that build and install
# without a package: those that start with cmake.
readme_cmake_commands() {
  awk '/^## /{ on = ($0 == "## Install") } on && /^    cmake /' "$MESHLARK_ROOT/README.md" |
    sed 's/^    //'
}

mirror=$(host_mirror)
if [[ -z $mirror ]]; then
  say "no Debian source for $suite found in /etc/apt"
  exit 1
fi
say "work folder $work, Debian source $mirror"
run_step "debootstrap installed" install_debootstrap
run_step "minimal $suite system in $work/base" make_base

builder=$work/builder
run_step "first fresh system" new_system "$builder"
run_step "clean clone of the checkout" git clone -q --no-hardlinks "$MESHLARK_ROOT" "$builder/root/meshlark"
mapfile -t commands < <(readme_commands)
if ((${#commands[@]} != 2)); then
  say "the README's Two commands section holds ${#commands[@]} commands, not 2"
  exit 1
fi
for command in "${commands[@]}"; do
  run_step "README: $command" in_system "$builder" "cd /root/meshlark && $command"
done

unmount_all

# A second system has only the build dependencies: first those of a
# nocheck build, then all of them.
packager=$work/packager
run_step "second fresh system" new_system "$packager"
run_step "packaging tools" in_system "$packager" \
  "apt-get update -qq && apt-get install -y -qq --no-install-recommends dpkg-dev lintian"
run_step "clean clone for a nocheck build" git clone -q --no-hardlinks "$MESHLARK_ROOT" "$packager/nocheck/meshlark"
run_step "build dependencies of a nocheck build" in_system "$packager" \
  "cd /nocheck/meshlark && apt-get build-dep -y -qq --no-install-recommends -P nocheck ./"
run_step "nocheck build, no test compiled" in_system "$packager" '
  cd /nocheck/meshlark
  DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b -Pnocheck >../build.log 2>&1 ||
    { tail -n 30 ../build.log; exit 1; }
  if grep "Building CXX object tests/" ../build.log; then exit 1; fi'
run_step "clean clone for the package" git clone -q --no-hardlinks "$MESHLARK_ROOT" "$packager/build/meshlark"
run_step "all build dependencies from debian/control" in_system "$packager" \
  "cd /build/meshlark && apt-get build-dep -y -qq --no-install-recommends ./"
# The package is built by a user whose HOME is missing (and whose home in
# the password file, which Mesa reads, is writable): nothing may be left
# outside the tree and its parent.
run_step "a builder whose HOME is missing" in_system "$packager" '
  useradd --create-home --home-dir /home/builder builder
  chown -R builder: /build
  touch /build/.before'
run_step "dpkg-buildpackage -us -uc, as the builder, HOME=/nonexistent" in_system "$packager" \
  "cd /build/meshlark && runuser -u builder -- env HOME=/nonexistent dpkg-buildpackage -us -uc"
# (The clones copy the checkout's objects rather than link them: git
# touches an object it is asked to write again, in every link.)
run_step "nothing written outside the tree and its parent" in_system "$packager" '
  left=$(find / -xdev -newer /build/.before ! -type d ! -path "/build/*" 2>/dev/null)
  if [ -n "$left" ]; then echo "written outside the build: $left"; exit 1; fi
  ls -A /home/builder'
debs=("$packager"/build/meshlark_*.deb)
if [[ ! -f ${debs[0]} ]]; then
  say "no meshlark_*.deb was built"
  exit 1
fi
say "built $(basename "${debs[0]}") and the source package"
run_step "lintian -I --pedantic, no error and no warning" in_system "$packager" \
  "set -o pipefail; cd /build && lintian -I --pedantic --fail-on error,warning meshlark_*.changes | tee lintian.txt"
sed 's/^/  lintian: /' "$packager/build/lintian.txt"

# The README's install without a package, as written, on the system that
# has the build dependencies alone.
mapfile -t cmake_commands < <(readme_cmake_commands)
if ((${#cmake_commands[@]} == 0)); then
  say "the README's Install section gives no cmake command"
  exit 1
fi
run_step "clean clone for the install without a package" \
  git clone -q --no-hardlinks "$MESHLARK_ROOT" "$packager/root/meshlark"
for command in "${cmake_commands[@]}"; do
  run_step "README: $command" in_system "$packager" "cd /root/meshlark && $command"
done
run_step "/usr/local/bin/meshlark --version" in_system "$packager" "/usr/local/bin/meshlark --version"
run_step "the installed manual page names /usr/local/share/meshlark/models" in_system "$packager" \
  "grep -qx '.I /usr/local/share/meshlark/models' /usr/local/share/man/man1/meshlark.1"
unmount_all

# The names in debian/tests/control's Tests fields.
package_tests() {
  awk 'tolower($1) == "tests:" { for (i = 2; i <= NF; i++) { sub(",", "", $i); print $i } }' \
    "$MESHLARK_ROOT/debian/tests/control"
}

user=$work/user
run_step "third fresh system" new_system "$user"
cp "${debs[0]}" "$user/root/"
run_step "apt-get install ./meshlark_*.deb" in_system "$user" \
  "cd /root && apt-get update -qq && apt-get install -y -qq ./meshlark_*.deb"
run_step "meshlark on PATH" in_system "$user" "command -v meshlark"
run_step "meshlark --version" in_system "$user" "meshlark --version"
# The installed-package tests come first, before anything else is
# installed, so that a package their Depends leave out fails them. A skip
# fails here too: this system has every Depends, and a test that cannot
# run on it (a client whose library is missing) tests nothing.
run_step "autopkgtest" in_system "$user" \
  "apt-get install -y -qq --no-install-recommends autopkgtest"
run_step "clean clone for the package's tests" \
  git clone -q --no-hardlinks "$MESHLARK_ROOT" "$user/root/meshlark"
mapfile -t tests < <(package_tests)
if ((${#tests[@]} == 0)); then
  say "debian/tests/control names no test"
  exit 1
fi
for test in "${tests[@]}"; do
  run_step "debian/tests/$test, by autopkgtest" in_system "$user" "
    cd /root && rm -rf autopkgtest-$test &&
      autopkgtest --test-name=$test -o autopkgtest-$test ./meshlark_*.deb meshlark/ -- null"
  sed 's/^/  autopkgtest: /' "$user/root/autopkgtest-$test/summary"
done
# What the tests said was right: a frame of each sample, a PNG of each,
# a thumbnail through each client.
grep -E '^ok: (.*(Time for last frame|PNG of)|(gnome|tumbler): )' "$log" | sed 's/^/  /'
run_step "tools to check the install" in_system "$user" \
  "apt-get install -y -qq --no-install-recommends man-db desktop-file-utils"
run_step "man meshlark" in_system "$user" "man -P cat meshlark | grep -q '^NAME'"
run_step "desktop-file-validate" in_system "$user" \
  "desktop-file-validate /usr/share/applications/meshlark.desktop"
run_step "icons, bash and zsh completion" in_system "$user" '
  for size in 16 24 32 48 64 128 256; do
    test -s /usr/share/icons/hicolor/${size}x${size}/apps/meshlark.png
  done
  test -s /usr/share/bash-completion/completions/meshlark
  test -s /usr/share/zsh/vendor-completions/_meshlark'
unmount_all
say "all $step steps passed"
