# Install rules and package files for host applications.
#
#   include/      kb_link.h, common/error.h, common/error_record.h, kb_link_decoder.h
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

install(TARGETS kb_link
  EXPORT kb_link_targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kb_link_Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kb_link_Runtime
          NAMELINK_COMPONENT kb_link_Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kb_link_Development)

install(TARGETS kb_link_common
  EXPORT kb_link_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kb_link_Development)

# The DLL and its host share one C++ runtime (exceptions cross between them), so
# the runtime DLLs that cmake/KbLinkWindowsRuntime.cmake copies beside the DLL in
# the build are installed beside it too; the folder then works as it is.
if(KB_LINK_RUNTIME_DLLS)
  install(FILES ${KB_LINK_RUNTIME_DLLS}
    DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT kb_link_Runtime)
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
if(IS_ABSOLUTE "${KB_LINK_INSTALL_PKGCONFIGDIR}")
  set(KB_LINK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _kb_link_pc_to_prefix
    "${CMAKE_INSTALL_PREFIX}/${KB_LINK_INSTALL_PKGCONFIGDIR}" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" _kb_link_pc_to_prefix "${_kb_link_pc_to_prefix}")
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
