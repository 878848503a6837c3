# The header-only libraries of the tools: CLI11 for the command line and
# nlohmann-json for JSON, as the interface targets kb_link_cli11 and kb_link_json.
#
# A native build finds their CMake packages. A cross build looks in the target's
# root first and otherwise uses the build machine's copies: only their own
# folders are copied into the build tree, so that the rest of the build
# machine's include folder (its C library, its OpenSSL) stays out of the
# target's view. KB_LINK_HOST_INCLUDE_DIR names the folder holding CLI/ and
# nlohmann/ when it is not found by itself.
include_guard(GLOBAL)

function(_kb_link_header_library target package package_target folder)
  add_library(${target} INTERFACE)
  find_package(${package} CONFIG QUIET)
  if(TARGET ${package_target})
    target_link_libraries(${target} INTERFACE ${package_target})
    return()
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(${package} CONFIG REQUIRED)
  endif()
  if(NOT EXISTS "${KB_LINK_HOST_INCLUDE_DIR}/${folder}")
    message(FATAL_ERROR "${package} was found neither for the target nor in "
                        "KB_LINK_HOST_INCLUDE_DIR ('${KB_LINK_HOST_INCLUDE_DIR}')")
  endif()
  set(copy "${CMAKE_BINARY_DIR}/host-headers")
  file(COPY "${KB_LINK_HOST_INCLUDE_DIR}/${folder}" DESTINATION "${copy}")
  target_include_directories(${target} SYSTEM INTERFACE "${copy}")
  message(STATUS "kb_link: ${package} headers taken from the build machine's ${KB_LINK_HOST_INCLUDE_DIR}")
endfunction()

# KB_LINK_HOST_INCLUDE_DIR was looked for with the optional parts
# (cmake/KbLinkOptionalParts.cmake), whenever a part needed it.

# The command line is kblink's alone; the JSON code is also in the C interface.
if(KB_LINK_BUILD_TOOLS)
  _kb_link_header_library(kb_link_cli11 CLI11 CLI11::CLI11 CLI)
endif()
_kb_link_header_library(kb_link_json nlohmann_json nlohmann_json::nlohmann_json nlohmann)
