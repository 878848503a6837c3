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

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

set(failures "")
if(NOT dump MATCHES "file format pei-i386")
  list(APPEND failures "not a PE32 image for i386")
endif()
if(NOT dump MATCHES "\nMagic[\t ]+010b")
  list(APPEND failures "optional header is not PE32 (magic 010b)")
endif()

# The export names, one per line after the name table's heading.
string(REGEX MATCH "Name Pointer[^\n]*Table\n([^\n]+\n)*" name_table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" export_lines "${name_table}")
set(exports "")
foreach(line IN LISTS export_lines)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${line}")
  list(APPEND exports "${name}")
endforeach()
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
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  list(APPEND imports ${name})
  if(NOT name IN_LIST system_dlls)
    list(APPEND failures "imports ${name}, which is not one of Windows' own DLLs")
  endif()
endforeach()

if(NOT EXISTS "${IMPORT_LIBRARY}")
  list(APPEND failures "import library ${IMPORT_LIBRARY} missing")
endif()

message(STATUS "exports: ${exports}")
message(STATUS "imports: ${imports}")
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
