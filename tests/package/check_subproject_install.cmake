# Installs the subproject host (subproject/) into an empty prefix and runs the
# installed program: it must find the shared library that came with it.
#
#   cmake -DBUILD_DIR=<build> -DPREFIX=<prefix> -DLIBRARY=<lib/libkb_link.so.1>
#         -DLIBRARY_FILE=<libkb_link.so.1.0.0> -DBINDIR=<bin> -DKBLINK=<kblink>
#         [-DCONFIG=<build type>] -P check_subproject_install.cmake
cmake_minimum_required(VERSION 3.15)

include(${CMAKE_CURRENT_LIST_DIR}/install_package.cmake)

# The program, and the library as the loader looks for it (its SONAME) beside
# the file it names; no link-time name, static library, header or package file.
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
get_filename_component(libdir "${LIBRARY}" DIRECTORY)
set(expected "${BINDIR}/kb_link_host" "${LIBRARY}" "${libdir}/${LIBRARY_FILE}")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "the host's install brought '${installed}', not '${expected}'")
endif()

set(HOST "${PREFIX}/${BINDIR}/kb_link_host")
set(MODULE "${PREFIX}/${LIBRARY}")
include(${CMAKE_CURRENT_LIST_DIR}/check_host_output.cmake)
