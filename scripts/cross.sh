#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the reader, the normal generation and their unit tests for other
# machines Debian builds the package for, with Debian's cross compilers,
# and runs the tests there under qemu-user: arm64 (fused multiply-add),
# s390x (big-endian) and i386 (32-bit, x87 arithmetic, no SSE2).
#   scripts/cross.sh [aarch64|s390x|i386 ...]    (default: all three)
# MESHLARK_CROSS_BUILD sets the folder of the builds (default build-cross/),
# one folder a machine inside it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(aarch64 s390x i386)
fi
top=${MESHLARK_CROSS_BUILD:-$MESHLARK_ROOT/build-cross}
jobs=$(nproc)

for target in "${targets[@]}"; do
  case $target in
    aarch64) triple=aarch64-linux-gnu processor=aarch64 qemu=qemu-aarch64 arch=arm64 ;;
    s390x) triple=s390x-linux-gnu processor=s390x qemu=qemu-s390x arch=s390x ;;
    # Debian's i386 baseline: i686 without SSE2, so doubles go through x87.
    i386) triple=i686-linux-gnu processor=i686 qemu=qemu-i386 arch=i386 ;;
    *)
      echo "meshlark cross: no machine named $target (aarch64, s390x, i386)" >&2
      exit 2
      ;;
  esac
  dir=$top/$target
  emulator=$(command -v "$qemu") || {
    echo "meshlark cross: $qemu is missing (qemu-user)" >&2
    exit 1
  }
  # The same compilers and flags for GoogleTest and for the project; every
  # program the tests run, the tests themselves included, goes through the
  # emulator, with the target's libraries from its cross folder.
  machine=(
    -DCMAKE_SYSTEM_NAME=Linux
    -DCMAKE_SYSTEM_PROCESSOR="$processor"
    -DCMAKE_C_COMPILER="$triple-gcc"
    -DCMAKE_CXX_COMPILER="$triple-g++"
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator;-L;/usr/$triple"
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    # Linked statically: qemu-i386 hangs starting a thread of a program
    # linked to the shared libraries, and a static program starts sooner.
    -DCMAKE_EXE_LINKER_FLAGS=-static
  )

  # GoogleTest from Debian's sources, built once per machine.
  if [[ ! -f $dir/gtest/.installed ]]; then
    mkdir -p "$dir"
    {
      cmake -S /usr/src/googletest -B "$dir/googletest" "${machine[@]}" \
        -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$dir/gtest" &&
        cmake --build "$dir/googletest" -j "$jobs" &&
        cmake --install "$dir/googletest"
    } >"$dir/googletest.log" 2>&1 || {
      cat "$dir/googletest.log" >&2
      echo "meshlark cross: GoogleTest did not build for $target" >&2
      exit 1
    }
    touch "$dir/gtest/.installed"
  fi

  # zlib for the machine: its Debian package unpacked into a folder of the
  # build, fetched by apt with lists and a cache of the build's own, so
  # that this system's packages and architectures stay as they are.
  zlib=$dir/zlib
  if [[ ! -f $zlib/.unpacked ]]; then
    apt=$dir/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/debs" "$zlib"
    options=(-qq -o APT::Architecture="$arch" -o APT::Architectures="$arch"
      -o Dir::State::Lists="$apt/lists" -o Dir::State::Status=/dev/null
      -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root)
    {
      apt-get "${options[@]}" update &&
        (cd "$apt/debs" && apt-get "${options[@]}" download zlib1g zlib1g-dev) &&
        for deb in "$apt/debs"/*.deb; do dpkg-deb -x "$deb" "$zlib"; done
    } >"$dir/zlib.log" 2>&1 || {
      cat "$dir/zlib.log" >&2
      echo "meshlark cross: zlib for $arch could not be had from Debian's archive" >&2
      exit 1
    }
    rm -rf "$apt"
    touch "$zlib/.unpacked"
  fi

  cmake -S "$MESHLARK_ROOT" -B "$dir/meshlark" "${machine[@]}" \
    -DZLIB_INCLUDE_DIR="$zlib/usr/include" -DZLIB_LIBRARY="$(echo "$zlib"/usr/lib/*-linux-gnu/libz.a)" \
    -DCMAKE_PREFIX_PATH="$dir/gtest" -DCMAKE_FIND_ROOT_PATH="$dir/gtest" \
    -DMESHLARK_TESTS=ON -DMESHLARK_VIEWER=OFF -DMESHLARK_BENCH=OFF \
    -DMESHLARK_FUZZ=OFF -DMESHLARK_SANITIZE=OFF >/dev/null
  # The build's log is shown only when it fails: linking GoogleTest
  # statically warns of a function of its that no test uses.
  cmake --build "$dir/meshlark" -j "$jobs" >"$dir/build.log" 2>&1 || {
    cat "$dir/build.log" >&2
    echo "meshlark cross: the build failed for $target" >&2
    exit 1
  }
  ctest --test-dir "$dir/meshlark" -L unit -j "$jobs" --timeout 300 \
    --output-on-failure >"$dir/ctest.log" 2>&1 || {
    cat "$dir/ctest.log" >&2
    echo "meshlark cross: the unit tests failed on $target" >&2
    exit 1
  }
  echo "meshlark cross: $target: $(grep -m 1 'tests passed' "$dir/ctest.log")" >&2
done
