#!/usr/bin/env bash
# Cross-build Google Benchmark (benchmark, benchmark_main) for i686-w64-mingw32
# from Debian's benchmark source package, for the benchmark of the DLL.
# Static libraries, shared C++ runtime (libstdc++-6.dll etc. at run time).
# Usage: build-benchmark-mingw.sh PREFIX [WORKDIR]
#   WORKDIR defaults to PREFIX's parent /benchmark-mingw-build. Idempotent.
# Needs the deb-src entries that build-openssl-mingw.sh writes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/build-jobs.sh"

[ $# -ge 1 ] || { echo "usage: $0 PREFIX [WORKDIR]" >&2; exit 2; }
mkdir -p "$1"
PREFIX=$(cd "$1" && pwd)
WORKDIR=${2:-$(dirname "$PREFIX")/benchmark-mingw-build}
TOOLCHAIN=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-i686.cmake
SECONDS=0

if [ -f "$PREFIX/lib/libbenchmark.a" ] && [ -f "$PREFIX/lib/cmake/benchmark/benchmarkConfig.cmake" ]; then
    echo "==> Google Benchmark already installed in $PREFIX, nothing to do"
    exit 0
fi
command -v i686-w64-mingw32-g++-posix >/dev/null ||
    { echo "error: i686-w64-mingw32-g++-posix not found (run setup-windows-toolchain.sh)" >&2; exit 1; }

mkdir -p "$WORKDIR"
cd "$WORKDIR"
SRCDIR=$(find . -maxdepth 1 -type d -name 'benchmark-[0-9]*' | sort -V | tail -n1)
if [ -z "$SRCDIR" ]; then
    # The same version as the Linux library the benchmarks build against.
    # Installed for more than one architecture (multiarch), the package is
    # listed once per architecture, all of one version.
    version=$(dpkg-query -W -f='${source:Version}\n' libbenchmark-dev 2>/dev/null | sort -u | head -n1 || true)
    echo "==> apt-get source benchmark${version:+=$version} (into $WORKDIR)"
    apt-get source "benchmark${version:+=$version}" ||
        { echo "error: apt-get source benchmark failed (deb-src entries: run build-openssl-mingw.sh first)" >&2; exit 1; }
    SRCDIR=$(find . -maxdepth 1 -type d -name 'benchmark-[0-9]*' | sort -V | tail -n1)
fi
[ -n "$SRCDIR" ] || { echo "error: benchmark source not found in $WORKDIR" >&2; exit 1; }
echo "==> source: $WORKDIR/${SRCDIR#./}"

# Outside a git checkout the library's version comes from the command line, as
# Debian's own build passes it.
upstream=${SRCDIR#./benchmark-}
echo "==> configuring Google Benchmark $upstream"
cmake -S "$SRCDIR" -B build \
    -DGIT_VERSION="$upstream" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_INSTALL_DOCS=OFF
echo "==> building"
cmake --build build --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"
echo "==> installing into $PREFIX"
cmake --install build
[ -f "$PREFIX/lib/libbenchmark.a" ] || { echo "error: $PREFIX/lib/libbenchmark.a missing after install" >&2; exit 1; }
echo "==> done in $SECONDS s: $PREFIX"
