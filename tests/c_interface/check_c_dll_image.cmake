# Checks the built kb_link_c.dll the way a host's loader sees it: a PE32 image
# for Intel 80386 that exports exactly the functions the header declares and
# the .def file lists, with undecorated names, and imports only Windows' own
# DLLs, so that it runs with no other DLL beside it.
#
#   cmake -DOBJDUMP=... -DDLL=.../kb_link_c.dll -DIMPORT_LIBRARY=... -DDEF=.../kb_link_c.def
#         -DHEADER=.../kb_link_c.h -P check_c_dll_image.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP DLL IMPORT_LIBRARY DEF HEADER)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../windows/dll_image.cmake)

set(failures "")
kb_link_read_dll_image(${OBJDUMP} ${DLL} exports imports)
list(SORT exports)

# The functions the header declares, and those the .def file lists.
file(READ ${HEADER} header)
string(REGEX MATCHALL "KB_LINK_C_CALL[ \t\n]+kb_link_[a-z_]+\\(" declared_lines "${header}")
set(declared "")
foreach(line IN LISTS declared_lines)
  string(REGEX MATCH "kb_link_[a-z_]+" name "${line}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)
file(STRINGS ${DEF} def_lines REGEX "^[ \t]+kb_link_[a-z_]+[ \t]*$")
set(listed "")
foreach(line IN LISTS def_lines)
  string(STRIP "${line}" name)
  list(APPEND listed ${name})
endforeach()
list(SORT listed)

list(LENGTH declared declared_count)
if(declared_count EQUAL 0)
  list(APPEND failures "no function found in ${HEADER}")
endif()
if(NOT listed STREQUAL declared)
  list(APPEND failures "the .def file lists ${listed}, the header declares ${declared}")
endif()
if(NOT exports STREQUAL declared)
  list(APPEND failures "exports ${exports}, not the header's ${declared}")
endif()

set(system_dlls kernel32.dll advapi32.dll user32.dll gdi32.dll ws2_32.dll crypt32.dll msvcrt.dll)
foreach(name IN LISTS imports)
  if(NOT name IN_LIST system_dlls)
    list(APPEND failures "imports ${name}, which is not one of Windows' own DLLs")
  endif()
endforeach()

kb_link_report_dll_image(${DLL} ${IMPORT_LIBRARY} "${exports}" "${imports}")
