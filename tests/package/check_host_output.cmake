# Runs the example host (examples/host) and reads its two links back with
# kblink, as the service would: each must carry what the example put in, and
# the error's blob must name the library file the host really loaded.
#
#   cmake -DHOST=<program>[;<argument>...] -DKBLINK=<kblink> -DMODULE=<library file>
#         [-DBASE_URL=<url> -DKEY=<key>] -P check_host_output.cmake
#
# HOST may start with a runner (wine). kblink decodes with its own build's base
# URL and key unless BASE_URL and KEY are given. Other scripts may include()
# this one with the same variables set.
cmake_minimum_required(VERSION 3.15)

foreach(var HOST KBLINK MODULE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Every line of `text`, spaces at either end removed, between newlines.
function(_kb_link_lines text out)
  string(REPLACE "\r" "" text "${text}")
  string(REGEX REPLACE "[ ]*\n[ ]*" "\n" text "\n${text}\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_kb_link_decode link out)
  set(settings "")
  if(DEFINED BASE_URL)
    list(APPEND settings --base-url "${BASE_URL}")
  endif()
  if(DEFINED KEY)
    list(APPEND settings --key "${KEY}")
  endif()
  execute_process(COMMAND ${KBLINK} decode ${settings} "${link}"
                  OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kblink cannot decode '${link}': ${error}")
  endif()
  _kb_link_lines("${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_kb_link_expect_line name lines line)
  string(FIND "${lines}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: no line '${line}' in${lines}")
  endif()
endfunction()

execute_process(COMMAND ${HOST} OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HOST} exited with ${status}: ${error}")
endif()
_kb_link_lines("${output}" output)
if(NOT output MATCHES "\nlink for the error: *([^\n]+)\n")
  message(FATAL_ERROR "the host printed no link for the error:${output}")
endif()
set(_kb_link_error_link "${CMAKE_MATCH_1}")
if(NOT output MATCHES "\nlink for the record: *([^\n]+)\n")
  message(FATAL_ERROR "the host printed no link for the record:${output}")
endif()
set(_kb_link_record_link "${CMAKE_MATCH_1}")

_kb_link_decode("${_kb_link_error_link}" decoded)
foreach(line
    "5  product text            Example host"
    "6  product extra text      trial"
    "record 1  code 0x0000001A  extra 0x0000000000000000"
    "description  The report could not be saved."
    "record 2  code 0x00000005  extra 0x0000000000000000"
    "parameter    path  wide    C:\\Reports\\May.txt")
  _kb_link_expect_line("the link for the error" "${decoded}" "${line}")
endforeach()
if(NOT decoded MATCHES "\nparameter +\\$module +wide +([^\n]*)\n")
  message(FATAL_ERROR "the link for the error names no library file:${decoded}")
endif()
# The blob names the file as the loader found it, which may be through a
# relative rpath (bin/../lib).
set(_kb_link_loaded "${CMAKE_MATCH_1}")
if(NOT _kb_link_loaded STREQUAL MODULE)
  get_filename_component(_kb_link_loaded_real "${_kb_link_loaded}" REALPATH)
  get_filename_component(_kb_link_module_real "${MODULE}" REALPATH)
  if(NOT EXISTS "${_kb_link_loaded}" OR NOT _kb_link_loaded_real STREQUAL _kb_link_module_real)
    message(FATAL_ERROR "the library loaded was '${_kb_link_loaded}', not '${MODULE}'")
  endif()
endif()

_kb_link_decode("${_kb_link_record_link}" decoded)
foreach(line
    "15  error codes             0x0000001A+0x00000005"
    "5  product text            Example host"
    "Saving May.txt failed after 2 attempts.")
  _kb_link_expect_line("the link for the record" "${decoded}" "${line}")
endforeach()
message(STATUS "both links decode; the library loaded was ${_kb_link_loaded}")
