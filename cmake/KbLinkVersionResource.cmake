# Gives kb_link.dll a version resource made from the project's version, so that
# the version in the file's properties is the one in project(VERSION).
if(NOT WIN32)
  return()
endif()

# A resource version has four numbers; parts the project leaves out count as 0.
set(KB_LINK_RC_VERSION_COMMAS "")
foreach(_kb_link_part IN ITEMS MAJOR MINOR PATCH TWEAK)
  set(_kb_link_number "${PROJECT_VERSION_${_kb_link_part}}")
  if(_kb_link_number STREQUAL "")
    set(_kb_link_number 0)
  endif()
  list(APPEND KB_LINK_RC_VERSION_COMMAS "${_kb_link_number}")
endforeach()
list(JOIN KB_LINK_RC_VERSION_COMMAS "," KB_LINK_RC_VERSION_COMMAS)

# Only a single-configuration build knows at configure time whether it is a debug build.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KB_LINK_RC_FILEFLAGS "VS_FF_DEBUG")
  set(KB_LINK_RC_FILENAME "kb_link${CMAKE_DEBUG_POSTFIX}.dll")
else()
  set(KB_LINK_RC_FILEFLAGS "0x0L")
  set(KB_LINK_RC_FILENAME "kb_link.dll")
endif()

# The copyright line of the LICENSE file.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE KB_LINK_RC_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)

configure_file(${PROJECT_SOURCE_DIR}/src/kb_link.rc.in ${PROJECT_BINARY_DIR}/src/kb_link.rc @ONLY)
target_sources(kb_link PRIVATE ${PROJECT_BINARY_DIR}/src/kb_link.rc)
