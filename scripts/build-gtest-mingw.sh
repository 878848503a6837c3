#!/usr/bin/env bash
# Cross-build GoogleTest (gtest, gtest_main, gmock, gmock_main) for
# i686-w64-mingw32 from Debian's googletest package sources.
# Static libraries, shared C++ runtime (libstdc++-6.dll etc. at run time).
# Usage: build-gtest-mingw.sh PREFIX [BUILDDIR]
#   BUILDDIR defaults to PREFIX's parent /gtest-mingw-build. Idempotent.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/build-jobs.sh"

[ $# -ge 1 ] || { echo "usage: $0 PREFIX [BUILDDIR]" >&2; exit 2; }
mkdir -p "$1"
PREFIX=$(cd "$1" && pwd)
BUILDDIR=${2:-$(dirname "$PREFIX")/gtest-mingw-build}
SRC=/usr/src/googletest
TOOLCHAIN=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-i686.cmake
SECONDS=0

if [ -f "$PREFIX/lib/libgtest.a" ] && [ -f "$PREFIX/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "==> GoogleTest already installed in $PREFIX, nothing to do"
    exit 0
fi
[ -f "$SRC/CMakeLists.txt" ] || { echo "error: $SRC missing (apt-get install googletest)" >&2; exit 1; }
[ -f "$TOOLCHAIN" ] || { echo "error: toolchain file $TOOLCHAIN missing" >&2; exit 1; }

echo "==> configuring GoogleTest from $SRC ($(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo '?'))"
cmake -S "$SRC" -B "$BUILDDIR" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON \
    -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF
echo "==> building"
cmake --build "$BUILDDIR" --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"
echo "==> installing into $PREFIX"
cmake --install "$BUILDDIR"
[ -f "$PREFIX/lib/libgtest.a" ] || { echo "error: $PREFIX/lib/libgtest.a missing after install" >&2; exit 1; }
echo "==> done in $SECONDS s: $PREFIX"
