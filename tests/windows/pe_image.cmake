# Reading a DLL's image as a host's loader sees it, for the image checks of
# kb_link.dll and kb_link_c.dll: include() it, then call the functions below.

# The text of `objdump -p` for `dll`, in `out`.
function(kb_link_pe_dump objdump dll out)
  execute_process(COMMAND ${objdump} -p ${dll} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${objdump} -p ${dll} failed")
  endif()
  set(${out} "${dump}" PARENT_SCOPE)
endfunction()

# Appends to the list named `failures_var` unless the image is PE32 for i386.
function(kb_link_pe_expect_pe32 dump failures_var)
  set(found ${${failures_var}})
  if(NOT dump MATCHES "file format pei-i386")
    list(APPEND found "not a PE32 image for i386")
  endif()
  if(NOT dump MATCHES "\nMagic[\t ]+010b")
    list(APPEND found "optional header is not PE32 (magic 010b)")
  endif()
  set(${failures_var} "${found}" PARENT_SCOPE)
endfunction()

# The export names, which follow the "[Ordinal/Name Pointer] Table" (or, in
# other binutils versions, "[Name Pointer/Ordinal] Table") heading, one per line.
function(kb_link_pe_exports dump out)
  string(REGEX MATCH "Name Pointer[^\n]*Table\n([^\n]+\n)*" name_table "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" export_lines "${name_table}")
  set(exports "")
  foreach(line IN LISTS export_lines)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${line}")
    list(APPEND exports "${name}")
  endforeach()
  set(${out} "${exports}" PARENT_SCOPE)
endfunction()

# The names of the DLLs the image imports, in lower case.
function(kb_link_pe_imports dump out)
  string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
  set(imports "")
  foreach(line IN LISTS import_lines)
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(TOLOWER "${name}" name)
    list(APPEND imports ${name})
  endforeach()
  set(${out} "${imports}" PARENT_SCOPE)
endfunction()

# Prints what was found and fails with every failure listed.
function(kb_link_pe_report dll exports imports failure_list)
  message(STATUS "exports: ${exports}")
  message(STATUS "imports: ${imports}")
  if(failure_list)
    list(JOIN failure_list "\n  " text)
    message(FATAL_ERROR "${dll}:\n  ${text}")
  endif()
endfunction()
