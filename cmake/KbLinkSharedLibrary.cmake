# The link rules that kb_link and kb_link_c share: only what the export list
# names leaves the library, and the library has its own entry point on Windows.
include_guard(GLOBAL)

# `export_map` is the Linux version script of the target's exports.
function(kb_link_shared_library_rules target export_map)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${export_map}")
    # clang puts the sanitizer runtimes into executables only, so a sanitized
    # shared library has undefined references by design.
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${export_map})
  endif()
  if(WIN32)
    # The DLL's own entry point records the module handle before the runtime's
    # start-up runs the static construction, and skips the teardown when the
    # process exits. It belongs to the DLLs alone: the programs that link the
    # objects statically have their own start-up.
    # It is compiled once for both DLLs.
    if(NOT TARGET kb_link_dll_entry)
      add_library(kb_link_dll_entry OBJECT ${PROJECT_SOURCE_DIR}/src/lifecycle/dll_entry_windows.cpp)
      target_link_libraries(kb_link_dll_entry PRIVATE kb_link_objects kb_link_warnings)
    endif()
    target_link_libraries(${target} PRIVATE kb_link_dll_entry)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(entry _KbLinkDllEntry@12)  # the decorated stdcall name
    else()
      set(entry KbLinkDllEntry)
    endif()
    # Only the functions marked for export leave the DLL: nothing is exported
    # automatically, the statically linked libcrypto included.
    target_link_options(${target} PRIVATE "LINKER:--entry,${entry}" "LINKER:--exclude-all-symbols")
    # kb_link.dll as hosts load it; the import library is libkb_link.dll.a.
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
endfunction()
