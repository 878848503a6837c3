#!/usr/bin/env bash
# Cross-build OpenSSL (static libcrypto and libssl, headers) for
# i686-w64-mingw32 from Debian's openssl source package.
# Usage: build-openssl-mingw.sh PREFIX [WORKDIR]
#   PREFIX   install prefix (PREFIX/include, PREFIX/lib/libcrypto.a)
#   WORKDIR  where the source is fetched and built
#            (default: PREFIX's parent /openssl-mingw-build)
# Needs root for the deb-src entries and apt-get update. Idempotent.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
source "$(dirname "${BASH_SOURCE[0]}")/build-jobs.sh"

[ $# -ge 1 ] || { echo "usage: $0 PREFIX [WORKDIR]" >&2; exit 2; }
mkdir -p "$1"
PREFIX=$(cd "$1" && pwd)
WORKDIR=${2:-$(dirname "$PREFIX")/openssl-mingw-build}
HOST=i686-w64-mingw32
SECONDS=0

if [ -f "$PREFIX/lib/libcrypto.a" ]; then
    echo "==> $PREFIX/lib/libcrypto.a already exists, nothing to do"
    exit 0
fi
command -v "$HOST-gcc" >/dev/null || { echo "error: $HOST-gcc not found (run setup-windows-toolchain.sh)" >&2; exit 1; }

# --- deb-src entries ----------------------------------------------------------
bash "$(dirname "${BASH_SOURCE[0]}")/enable-deb-src.sh"

# --- source -----------------------------------------------------------------
mkdir -p "$WORKDIR"
cd "$WORKDIR"
SRCDIR=$(find . -maxdepth 1 -type d -name 'openssl-[0-9]*' | sort -V | tail -n1)
if [ -z "$SRCDIR" ]; then
    # Newest first; fall back to older versions when a pool lacks the files
    # (the security archive has answered 404 for its .dsc here).
    fetched=
    for ver in $(apt-cache showsrc openssl | sed -n 's/^Version: //p' | sort -urV); do
        echo "==> apt-get source openssl=$ver (into $WORKDIR)"
        if apt-get source "openssl=$ver"; then fetched=$ver; break; fi
        echo "    openssl=$ver could not be fetched, trying an older version" >&2
        rm -rf ./openssl-[0-9]*/
    done
    [ -n "$fetched" ] || { echo "error: apt-get source openssl failed for every version" >&2; exit 1; }
    SRCDIR=$(find . -maxdepth 1 -type d -name 'openssl-[0-9]*' | sort -V | tail -n1)
fi
[ -n "$SRCDIR" ] || { echo "error: openssl source not found in $WORKDIR" >&2; exit 1; }
cd "$SRCDIR"
echo "==> source: $WORKDIR/${SRCDIR#./} ($SECONDS s so far)"

# Debian's pic.patch rewrites the x86 perlasm for ELF PIC (GOT, @PLT), which
# the COFF assembler rejects ("cannot represent relocation type
# BFD_RELOC_386_GOTPC"). Take it back out for the mingw build.
if [ ! -f .kb-link-pic-reverted ]; then
    echo "==> reverting debian/patches/pic.patch (ELF-only i386 assembly)"
    patch -R -p1 --dry-run -s <debian/patches/pic.patch >/dev/null \
        || { echo "error: debian/patches/pic.patch does not revert cleanly" >&2; exit 1; }
    patch -R -p1 -s <debian/patches/pic.patch
    touch .kb-link-pic-reverted
    if [ -f Makefile ]; then make clean >/dev/null; fi
fi

# --- configure and build ----------------------------------------------------
if [ ! -f Makefile ]; then
    echo "==> ./Configure mingw (static, no tests, no modules)"
    # CC etc. from the environment would override the cross prefix
    env -u CC -u CXX -u AR -u RANLIB -u CFLAGS -u LDFLAGS \
        ./Configure mingw no-shared no-module no-tests \
        --cross-compile-prefix="$HOST-" --prefix="$PREFIX" --libdir=lib
fi
echo "==> make build_libs"
make -j"$CMAKE_BUILD_PARALLEL_LEVEL" build_libs >build.log 2>&1 || { tail -n 40 build.log >&2; echo "error: build failed, see $PWD/build.log" >&2; exit 1; }
echo "==> make install_dev (headers, libcrypto.a, libssl.a, pkg-config files)"
make install_dev >install.log 2>&1 || { tail -n 40 install.log >&2; echo "error: install failed" >&2; exit 1; }

[ -f "$PREFIX/lib/libcrypto.a" ] || { echo "error: $PREFIX/lib/libcrypto.a missing after install" >&2; exit 1; }
echo "==> libraries to link after libcrypto: $(sed -n "s/^CNF_EX_LIBS=//p" Makefile)"
echo "==> done in $SECONDS s: $PREFIX"
