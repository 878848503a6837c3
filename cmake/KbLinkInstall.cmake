# Install rules and package files for host applications.
#
#   include/      kb_link.h, common/error.h, common/error_record.h
#   lib/          libkb_link.so.1 (Linux), libkb_link.dll.a (Windows import library),
#                 libkb_link_common.a, pkgconfig/kb_link.pc, pkgconfig/kb_link_common.pc,
#                 cmake/kb_link/ (the CMake package: kb_link::kb_link, kb_link::common)
#   bin/          kb_link.dll and the C++ runtime DLLs it loads (Windows)
#
# Two components: kb_link_Runtime is what an application ships, kb_link_Development
# is what it is built against.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KB_LINK_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/kb_link" CACHE STRING
    "Where the CMake package files are installed, relative to the prefix")
set(KB_LINK_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
    "Where the pkg-config files are installed, relative to the prefix")

set_target_properties(kb_link_common PROPERTIES EXPORT_NAME common)

# On Windows the DLL needs the C++ runtime DLLs of the compiler that built it; they
# are installed beside it so that the folder works as it is. They are found from
# the DLL's own import table, among the compiler's library folders, so that only
# the runtime it really loads is copied and the system DLLs are left out.
set(_kb_link_runtime_set "")
if(MINGW)
  set(_kb_link_runtime_set RUNTIME_DEPENDENCY_SET kb_link_runtime_dlls)
endif()

install(TARGETS kb_link
  EXPORT kb_link_targets
  ${_kb_link_runtime_set}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kb_link_Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kb_link_Runtime
          NAMELINK_COMPONENT kb_link_Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kb_link_Development)

install(TARGETS kb_link_common
  EXPORT kb_link_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kb_link_Development)

if(MINGW)
  # The folders the compiler links its runtime from: the runtime DLLs sit there
  # (libstdc++ and libgcc_s beside the compiler's own libraries, libwinpthread in
  # the target's lib folder).
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-search-dirs
    OUTPUT_VARIABLE _kb_link_search_dirs
    ERROR_QUIET)
  string(REGEX MATCH "libraries: =([^\n]*)" _kb_link_libraries_line "${_kb_link_search_dirs}")
  # The compiler writes its list with the host's separator, ':' on a Linux host.
  if(CMAKE_HOST_WIN32)
    set(_kb_link_runtime_dirs "${CMAKE_MATCH_1}")
  else()
    string(REPLACE ":" ";" _kb_link_runtime_dirs "${CMAKE_MATCH_1}")
  endif()
  get_filename_component(_kb_link_compiler_dir "${CMAKE_CXX_COMPILER}" DIRECTORY)
  list(APPEND _kb_link_runtime_dirs "${_kb_link_compiler_dir}")

  if(CMAKE_CROSSCOMPILING)
    # Left alone, the install script would read the DLL as a file of the build
    # machine. CMake copies these three into the script of this folder.
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "windows+pe")
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL "objdump")
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${CMAKE_OBJDUMP}")
  endif()

  install(RUNTIME_DEPENDENCY_SET kb_link_runtime_dlls
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kb_link_Runtime
    # Names are compared in lower case. Everything else the DLL imports belongs
    # to Windows itself.
    PRE_INCLUDE_REGEXES "^lib(stdc\\+\\+|gcc_s|winpthread)[-_a-z0-9]*\\.dll$"
    PRE_EXCLUDE_REGEXES ".*"
    DIRECTORIES ${_kb_link_runtime_dirs})
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT kb_link_Development
  FILES_MATCHING PATTERN "*.h")

# The CMake package.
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
set(_kb_link_pc_full_dir "${KB_LINK_INSTALL_PKGCONFIGDIR}")
if(NOT IS_ABSOLUTE "${_kb_link_pc_full_dir}")
  set(_kb_link_pc_full_dir "${CMAKE_INSTALL_PREFIX}/${_kb_link_pc_full_dir}")
endif()
file(RELATIVE_PATH _kb_link_pc_to_prefix "${_kb_link_pc_full_dir}" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" _kb_link_pc_to_prefix "${_kb_link_pc_to_prefix}")
if(IS_ABSOLUTE "${KB_LINK_INSTALL_PKGCONFIGDIR}")
  set(KB_LINK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(KB_LINK_PC_PREFIX "\${pcfiledir}/${_kb_link_pc_to_prefix}")
endif()
foreach(_kb_link_dir IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kb_link_dir}}")
    set(KB_LINK_PC_${_kb_link_dir} "${CMAKE_INSTALL_${_kb_link_dir}}")
  else()
    set(KB_LINK_PC_${_kb_link_dir} "\${prefix}/${CMAKE_INSTALL_${_kb_link_dir}}")
  endif()
endforeach()

foreach(_kb_link_pc IN ITEMS kb_link kb_link_common)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${_kb_link_pc}.pc.in
    ${PROJECT_BINARY_DIR}/package/${_kb_link_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${_kb_link_pc}.pc
    DESTINATION ${KB_LINK_INSTALL_PKGCONFIGDIR}
    COMPONENT kb_link_Development)
endforeach()
