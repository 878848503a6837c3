# Checks the built kb_link.dll the way a host's loader sees it: a PE32 image for
# Intel 80386, exporting exactly the three operations and the version, importing
# only Windows' own DLLs and the shared C++ runtime, which must lie beside it.
#
#   cmake -DOBJDUMP=... -DDLL=.../kb_link.dll -DIMPORT_LIBRARY=... -P check_dll_image.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP DLL IMPORT_LIBRARY)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/dll_image.cmake)

set(failures "")
kb_link_read_dll_image(${OBJDUMP} ${DLL} exports imports)
set(expected _ZN6KbLink14GetLinkByErrorE _ZN6KbLink17GetRawInfoByErrorE _ZN6KbLink16GetLinkByRawInfoE
             _ZN6KbLink14LibraryVersionE)
list(LENGTH exports export_count)
if(NOT export_count EQUAL 4)
  list(APPEND failures "exports ${export_count} names, not 4: ${exports}")
endif()
foreach(prefix IN LISTS expected)
  set(found OFF)
  foreach(name IN LISTS exports)
    string(FIND "${name}" "${prefix}" at)
    if(at EQUAL 0)
      set(found ON)
    endif()
  endforeach()
  if(NOT found)
    list(APPEND failures "does not export ${prefix}...")
  endif()
endforeach()

set(system_dlls kernel32.dll advapi32.dll user32.dll ws2_32.dll crypt32.dll msvcrt.dll)
set(runtime_dlls libstdc++-6.dll libgcc_s_dw2-1.dll libgcc_s_seh-1.dll libgcc_s_sjlj-1.dll libwinpthread-1.dll)
get_filename_component(folder ${DLL} DIRECTORY)
foreach(name IN LISTS imports)
  if(name IN_LIST runtime_dlls)
    if(NOT EXISTS "${folder}/${name}")
      list(APPEND failures "imports ${name}, which is not beside it")
    endif()
  elseif(NOT name IN_LIST system_dlls)
    list(APPEND failures "imports ${name}, neither a system DLL nor the C++ runtime")
  endif()
endforeach()
# Exceptions cross the boundary only when the DLL and its host share one runtime.
foreach(shared libstdc++-6.dll)
  if(NOT shared IN_LIST imports)
    list(APPEND failures "does not use the shared ${shared}")
  endif()
endforeach()
if(NOT imports MATCHES "libgcc_s_")
  list(APPEND failures "does not use the shared libgcc")
endif()

kb_link_report_dll_image(${DLL} ${IMPORT_LIBRARY} "${exports}" "${imports}")
