# Windows builds: the DLL, the tests and the tools go to one folder, with the
# shared C++ runtime copied beside them. The DLL and its host must share that
# runtime for exceptions to cross between them, and Windows finds a program's
# DLLs in the program's own folder, so everything there runs as it is, under
# Wine or on Windows.
include_guard(GLOBAL)

if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()

# The compiler knows where its own runtime DLLs are. Which libgcc there is depends
# on the exception model of the toolchain (dw2 for this 32-bit target).
set(_kb_link_compiler_dlls "")
foreach(_dll libstdc++-6.dll libgcc_s_dw2-1.dll libgcc_s_seh-1.dll libgcc_s_sjlj-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  # An unknown file comes back as its bare name.
  if(IS_ABSOLUTE "${_path}" AND EXISTS "${_path}")
    list(APPEND _kb_link_compiler_dlls "${_path}")
  endif()
endforeach()
if(NOT _kb_link_compiler_dlls MATCHES "libstdc\\+\\+-6\\.dll")
  message(FATAL_ERROR "kb_link: ${CMAKE_CXX_COMPILER} does not know libstdc++-6.dll; "
                      "the DLL needs the shared C++ runtime")
endif()

# The compiler's copies carry their debug information (libstdc++-6.dll is about
# 21 MB with it): the copies beside the DLL, which the tests use and the install
# ships, are stripped of everything the loader does not need.
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "kb_link: no strip program for ${CMAKE_CXX_COMPILER} (CMAKE_STRIP)")
endif()
set(KB_LINK_RUNTIME_DLLS "")
file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
foreach(_dll IN LISTS _kb_link_compiler_dlls)
  get_filename_component(_name "${_dll}" NAME)
  set(_copy "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_name}")
  execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded -o "${_copy}" "${_dll}"
                  RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "kb_link: ${CMAKE_STRIP} could not strip ${_dll}")
  endif()
  list(APPEND KB_LINK_RUNTIME_DLLS "${_copy}")
endforeach()
message(STATUS "kb_link: C++ runtime stripped beside the DLL: ${_kb_link_compiler_dlls}")
