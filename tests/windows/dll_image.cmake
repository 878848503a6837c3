# What the DLL image checks share: the image read the way a host's loader sees
# it, and the verdict. Included by check_dll_image.cmake and the C interface's
# check_c_dll_image.cmake.

# Reads `dll` with objdump: appends to `failures` when it is not a PE32 image
# for Intel 80386, and gives its export names and its imported DLLs (in lower
# case).
function(kb_link_read_dll_image objdump dll exports_var imports_var)
  execute_process(COMMAND ${objdump} -p ${dll} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${objdump} -p ${dll} failed")
  endif()
  if(NOT dump MATCHES "file format pei-i386")
    list(APPEND failures "not a PE32 image for i386")
  endif()
  if(NOT dump MATCHES "\nMagic[\t ]+010b")
    list(APPEND failures "optional header is not PE32 (magic 010b)")
  endif()

  # The export names follow the "[Ordinal/Name Pointer] Table" (or, in other
  # binutils versions, "[Name Pointer/Ordinal] Table") heading, one per line.
  string(REGEX MATCH "Name Pointer[^\n]*Table\n([^\n]+\n)*" name_table "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" export_lines "${name_table}")
  set(exports "")
  foreach(line IN LISTS export_lines)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${line}")
    list(APPEND exports "${name}")
  endforeach()

  string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
  set(imports "")
  foreach(line IN LISTS import_lines)
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(TOLOWER "${name}" name)
    list(APPEND imports ${name})
  endforeach()

  set(${exports_var} "${exports}" PARENT_SCOPE)
  set(${imports_var} "${imports}" PARENT_SCOPE)
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Checks the import library, shows what was read and fails with every problem
# found.
function(kb_link_report_dll_image dll import_library exports imports)
  if(NOT EXISTS "${import_library}")
    list(APPEND failures "import library ${import_library} missing")
  endif()
  message(STATUS "exports: ${exports}")
  message(STATUS "imports: ${imports}")
  if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "${dll}:\n  ${text}")
  endif()
endfunction()
