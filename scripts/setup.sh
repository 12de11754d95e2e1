#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs whatever this project needs that the machine lacks (Debian packages).
set -euo pipefail

# What the program's build and its plain test suite use; debian/control's
# Build-Depends names the same packages but g++ and make, which a package
# build has from build-essential (a test checks that they agree).
packages=(
  g++ cmake make
  libgtest-dev
  libx11-dev libgl-dev libglx-dev libopengl-dev libxtst-dev librsvg2-bin
  libegl-dev libpng-dev zlib1g-dev
  xvfb libgl1-mesa-dri libglx-mesa0 bubblewrap
  desktop-file-utils groff-base shared-mime-info
  python3-gi gir1.2-gnomedesktop-3.0 gir1.2-gdkpixbuf-2.0 tumbler dbus-daemon
)
# The run script's display check and screenshot, helper scripts (the model
# and corpus generators, the frame benchmark), the load benchmark and the
# sanitizer, fuzz, valgrind and cross stages (Debian's cross compilers,
# qemu-user and GoogleTest's sources, built for each machine).
packages+=(
  x11-utils x11-apps imagemagick xdotool python3
  libtinyobjloader-dev libassimp-dev
  clang libclang-rt-dev valgrind
  g++-aarch64-linux-gnu g++-s390x-linux-gnu g++-i686-linux-gnu qemu-user googletest
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "meshlark setup: not root and no sudo; as root, run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "meshlark setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
