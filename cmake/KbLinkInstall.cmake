# Install rules and package files for host applications.
#
#   include/kb_link/    kb_link.h, kb_link_version.h, common/error.h, common/host_checks.h,
#                       common/error_record.h,
#                       kb_link_c.h, kb_link_decoder.h;
#                       the installed targets' include folder, so that a host includes
#                       "kb_link.h" and "common/error.h" as in the build tree
#   lib/                libkb_link.so.1 (Linux), libkb_link.dll.a (Windows import library),
#                       libkb_link_common.a, pkgconfig/kb_link.pc, pkgconfig/kb_link_common.pc,
#                       cmake/kb_link/ (the CMake package: kb_link::kb_link, kb_link::common)
#   bin/                kblink; kb_link.dll and the stripped C++ runtime DLLs it loads (Windows)
#   share/doc/kb_link/  LICENSE
#
# Components: kb_link_Runtime is what an application ships, kb_link_Development
# what it is built against, kb_link_Tools the kblink program.
#
# Each folder puts its own targets into the package with these functions:
#
#   kb_link_install_library(<target> EXPORT_NAME <name>)
#     The library, as kb_link::<name> in the CMake package.
#   kb_link_install_headers(<target> [BASE_DIR <folder>] FILES <header>...)
#     The headers, named relative to BASE_DIR (the source tree's include/ unless
#     given), under include/kb_link/ with their subfolders; include/kb_link/
#     becomes the installed target's include folder.
#   kb_link_install_pkg_config(<name>)
#     cmake/<name>.pc.in, configured with @ONLY, as lib/pkgconfig/<name>.pc.
#     The file's variables: @KB_LINK_PC_PREFIX@ (found from the file's own folder),
#     @KB_LINK_PC_LIBDIR@, @KB_LINK_PC_INCLUDEDIR@ (the include/kb_link/ folder a
#     host puts on its include path), @KB_LINK_PC_POSTFIX@ (the library postfix
#     of this build: d for Debug), @KB_LINK_LICENSE@ and the project's variables.
#   kb_link_install_program(<target>)
#     A program, into bin/, finding the shared library in the installed lib/.
#
# Without KB_LINK_INSTALL (the default for a subproject) the functions install
# nothing but the runtime files of a shared library, and only while
# KB_LINK_INSTALL_RUNTIME is on: a host that installs its own program gets the
# library it needs beside it.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KB_LINK_LICENSE "MIT")
set(KB_LINK_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/kb_link")
set(KB_LINK_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/kb_link" CACHE STRING
    "Where the CMake package files are installed, relative to the prefix")
set(KB_LINK_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
    "Where the pkg-config files are installed, relative to the prefix")

function(kb_link_install_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORT_NAME" "")
  if(NOT arg_EXPORT_NAME)
    message(FATAL_ERROR "kb_link_install_library(${target}): EXPORT_NAME is required")
  endif()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${arg_EXPORT_NAME})
  get_target_property(type ${target} TYPE)
  if(KB_LINK_INSTALL)
    install(TARGETS ${target}
      EXPORT kb_link_targets
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kb_link_Runtime
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kb_link_Runtime
              NAMELINK_COMPONENT kb_link_Development
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kb_link_Development)
  elseif(KB_LINK_INSTALL_RUNTIME AND type STREQUAL "SHARED_LIBRARY")
    install(TARGETS ${target}
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kb_link_Runtime
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kb_link_Runtime NAMELINK_SKIP
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kb_link_Development EXCLUDE_FROM_ALL)
  endif()
endfunction()

function(kb_link_install_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BASE_DIR" "FILES")
  if(NOT KB_LINK_INSTALL)
    return()
  endif()
  if(NOT arg_BASE_DIR)
    set(arg_BASE_DIR "${PROJECT_SOURCE_DIR}/include")
  endif()
  set(include_folder "$<INSTALL_INTERFACE:${KB_LINK_INSTALL_INCLUDEDIR}>")
  get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT include_folder IN_LIST folders)
    target_include_directories(${target} INTERFACE ${include_folder})
  endif()
  foreach(header IN LISTS arg_FILES)
    get_filename_component(folder "${header}" DIRECTORY)
    install(FILES "${arg_BASE_DIR}/${header}"
      DESTINATION "${KB_LINK_INSTALL_INCLUDEDIR}/${folder}"
      COMPONENT kb_link_Development)
  endforeach()
endfunction()

function(kb_link_install_pkg_config name)
  if(NOT KB_LINK_INSTALL)
    return()
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/package/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${name}.pc
    DESTINATION ${KB_LINK_INSTALL_PKGCONFIGDIR}
    COMPONENT kb_link_Development)
endfunction()

function(kb_link_install_program target)
  if(NOT KB_LINK_INSTALL)
    return()
  endif()
  # An rpath relative to the program, so that the installed tree still runs
  # when it is moved.
  if(NOT WIN32 AND NOT APPLE)
    file(RELATIVE_PATH to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
    set_property(TARGET ${target} APPEND PROPERTY INSTALL_RPATH "$ORIGIN/${to_lib}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kb_link_Tools)
endfunction()

# The DLL and its host share one C++ runtime (exceptions cross between them), so
# the stripped runtime DLLs that cmake/KbLinkWindowsRuntime.cmake puts beside the
# DLL in the build are installed beside it too; the folder then works as it is.
if(KB_LINK_RUNTIME_DLLS AND (KB_LINK_INSTALL OR KB_LINK_INSTALL_RUNTIME))
  install(FILES ${KB_LINK_RUNTIME_DLLS}
    DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT kb_link_Runtime)
endif()

if(NOT KB_LINK_INSTALL)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT kb_link_Runtime)

# The CMake package. The export set is complete only once every folder has
# added its targets; CMake reads it when it generates the build.
install(EXPORT kb_link_targets
  NAMESPACE kb_link::
  FILE kb_link-targets.cmake
  DESTINATION ${KB_LINK_INSTALL_CMAKEDIR}
  COMPONENT kb_link_Development)

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/kb_link-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/kb_link-config.cmake
  INSTALL_DESTINATION ${KB_LINK_INSTALL_CMAKEDIR})
# A host asking for 1.x accepts any later 1.x; the version file also refuses a
# package built for another pointer size, such as the 32-bit DLL for a 64-bit host.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/kb_link-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/kb_link-config.cmake
  ${PROJECT_BINARY_DIR}/package/kb_link-config-version.cmake
  DESTINATION ${KB_LINK_INSTALL_CMAKEDIR}
  COMPONENT kb_link_Development)

# The pkg-config files locate the prefix from their own folder, so that an
# installed tree still works after it is moved or installed with --prefix or
# DESTDIR. Absolute install folders are written as they are.
if(IS_ABSOLUTE "${KB_LINK_INSTALL_PKGCONFIGDIR}")
  set(KB_LINK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _kb_link_pc_to_prefix
    "${CMAKE_INSTALL_PREFIX}/${KB_LINK_INSTALL_PKGCONFIGDIR}" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" _kb_link_pc_to_prefix "${_kb_link_pc_to_prefix}")
  set(KB_LINK_PC_PREFIX "\${pcfiledir}/${_kb_link_pc_to_prefix}")
endif()
foreach(_kb_link_dir IN ITEMS LIBDIR INCLUDEDIR)
  if(_kb_link_dir STREQUAL "INCLUDEDIR")
    set(_kb_link_path "${KB_LINK_INSTALL_INCLUDEDIR}")
  else()
    set(_kb_link_path "${CMAKE_INSTALL_${_kb_link_dir}}")
  endif()
  if(IS_ABSOLUTE "${_kb_link_path}")
    set(KB_LINK_PC_${_kb_link_dir} "${_kb_link_path}")
  else()
    set(KB_LINK_PC_${_kb_link_dir} "\${prefix}/${_kb_link_path}")
  endif()
endforeach()
# pkg-config has no build types: the files name the libraries of the build that
# installed them.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KB_LINK_PC_POSTFIX "${CMAKE_DEBUG_POSTFIX}")
else()
  set(KB_LINK_PC_POSTFIX "")
endif()
