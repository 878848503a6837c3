# CMake toolchain file: 32-bit Windows (i686-w64-mingw32, posix threads),
# tests run under Wine.
#
#   cmake -S . -B build/win32 \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#     -DCMAKE_PREFIX_PATH="$PWD/build/deps/openssl-mingw;$PWD/build/deps/gtest-mingw"
#
# Cross-built dependency prefixes may be given in CMAKE_PREFIX_PATH or
# CMAKE_FIND_ROOT_PATH (on the command line or in the environment).
# Run the tests in a prepared prefix: WINEPREFIX=... ctest --test-dir build/win32
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_TRIPLE i686-w64-mingw32)

# The posix thread flavour is needed for std::thread / std::mutex.
find_program(MINGW_GCC NAMES ${MINGW_TRIPLE}-gcc-posix ${MINGW_TRIPLE}-gcc REQUIRED)
find_program(MINGW_GXX NAMES ${MINGW_TRIPLE}-g++-posix ${MINGW_TRIPLE}-g++ REQUIRED)
set(CMAKE_C_COMPILER   ${MINGW_GCC})
set(CMAKE_CXX_COMPILER ${MINGW_GXX})
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLE}-windres)
set(CMAKE_AR           ${MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Search the cross sysroot and the dependency prefixes only for libraries,
# headers and packages; host programs (perl, wine, ...) come from the host.
set(_kb_link_roots /usr/${MINGW_TRIPLE})
foreach(_p IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND _kb_link_roots ${_p})
endforeach()
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" _env_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND _kb_link_roots ${_env_prefixes})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${_kb_link_roots})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest / try_run execute target programs through Wine.
find_program(WINE_EXECUTABLE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_EXECUTABLE})
