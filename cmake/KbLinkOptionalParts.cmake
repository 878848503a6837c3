# The optional parts of the build and what each needs.
#
# Each part's option takes AUTO, ON or OFF. AUTO builds the part when what it
# needs is found and otherwise leaves it out with one status line that says how
# to get the missing package; ON insists on the part and stops the configure
# with that same reason; OFF leaves it out. So a plain `cmake -S . -B build` on
# a machine with only some of the packages builds what it can, while a preset
# or a script that needs a part (ON) fails at once, naming the package, rather
# than later with a compiler error.
#
# The top level declares the options (kb_link_declare_part) and then settles
# them all (kb_link_decide_parts); from there on each is a plain ON or OFF
# variable, which is what the folders' CMakeLists.txt test.
include_guard(GLOBAL)

set(_kb_link_part_modes AUTO ON OFF)

# Declares a part's option. `default` is AUTO or OFF; a parent project that sets
# the variable before adding this one keeps its value.
function(kb_link_declare_part option default doc)
  set(${option} ${default} CACHE STRING "${doc} (AUTO: when what it needs is found; ON; OFF)")
  set_property(CACHE ${option} PROPERTY STRINGS ${_kb_link_part_modes})
endfunction()

# The option's value as AUTO, ON or OFF; CMake's other spellings of a boolean
# (TRUE, 1, NO, …) are accepted for ON and OFF, as option() accepted them.
function(_kb_link_part_mode option out)
  string(TOUPPER "${${option}}" value)
  if(value STREQUAL "AUTO")
    set(${out} AUTO PARENT_SCOPE)
  elseif(value MATCHES "^(ON|YES|TRUE|Y|1)$")
    set(${out} ON PARENT_SCOPE)
  elseif(value MATCHES "^(OFF|NO|FALSE|N|0)$" OR value STREQUAL "")
    set(${out} OFF PARENT_SCOPE)
  else()
    message(FATAL_ERROR "kb_link: ${option} is '${${option}}'; it takes AUTO, ON or OFF")
  endif()
endfunction()

# Settles a part: sets `option` to ON or OFF in the caller's scope.
#
#   kb_link_decide_part(<option> <what the part is>
#                       [AFTER <option>...]      parts it is built on
#                       [MISSING <reason>...])   what it needs and is not there,
#                                                each as "what (how to get it)"
#
# A part whose base part is off is off without a word under AUTO: the base part
# has said why already.
function(kb_link_decide_part option part)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "AFTER;MISSING")
  _kb_link_part_mode(${option} mode)
  set(decided ${mode})
  if(mode STREQUAL "OFF")
    set(decided OFF)
  else()
    foreach(base IN LISTS arg_AFTER)
      if(NOT ${base})
        if(mode STREQUAL "ON")
          message(FATAL_ERROR "kb_link: ${option}=ON cannot build ${part} without ${base}, which is OFF")
        endif()
        set(decided OFF)
      endif()
    endforeach()
    if(NOT decided STREQUAL "OFF" AND arg_MISSING)
      list(JOIN arg_MISSING "; " reasons)
      if(mode STREQUAL "ON")
        message(FATAL_ERROR "kb_link: ${option}=ON cannot build ${part}, missing ${reasons}")
      endif()
      message(STATUS "kb_link: ${part} left out (${option}), missing ${reasons}")
      set(decided OFF)
    endif()
  endif()
  if(decided STREQUAL "AUTO")
    set(decided ON)
  endif()
  set(${option} ${decided} PARENT_SCOPE)
endfunction()

# The probes. Each appends "what (how to get it)" to the list `out` when the
# package is not there. They look quietly and only when the part is not OFF, so
# that a build without a part needs nothing of it.

function(_kb_link_need_package out package debian_package)
  find_package(${package} ${ARGN} QUIET)
  if(NOT ${package}_FOUND)
    list(APPEND ${out} "${package} (Debian's ${debian_package})")
    set(${out} ${${out}} PARENT_SCOPE)
  endif()
endfunction()

# A header-only library with a CMake package. A cross build may take the build
# machine's copy instead (cmake/KbLinkToolLibraries.cmake copies it for the
# target), found in KB_LINK_HOST_INCLUDE_DIR.
function(_kb_link_need_header_package out package folder debian_package)
  find_package(${package} CONFIG QUIET)
  if(${package}_FOUND)
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    find_path(KB_LINK_HOST_INCLUDE_DIR NAMES CLI/CLI.hpp nlohmann/json.hpp
              PATHS /usr/local/include /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
              DOC "Build machine's folder holding the CLI/ and nlohmann/ headers, for cross builds")
    if(EXISTS "${KB_LINK_HOST_INCLUDE_DIR}/${folder}")
      return()
    endif()
  endif()
  list(APPEND ${out} "${package} (Debian's ${debian_package})")
  set(${out} ${${out}} PARENT_SCOPE)
endfunction()

# libFuzzer comes with clang: a compiler that cannot link -fsanitize=fuzzer
# cannot build the targets.
function(_kb_link_need_libfuzzer out)
  set(reason "clang with libFuzzer (Debian's clang and libclang-rt-14-dev; the fuzz preset, or -DCMAKE_CXX_COMPILER=clang++)")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND ${out} "${reason}, not ${CMAKE_CXX_COMPILER_ID}")
    set(${out} ${${out}} PARENT_SCOPE)
    return()
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
  ]] KB_LINK_HAVE_LIBFUZZER)
  if(NOT KB_LINK_HAVE_LIBFUZZER)
    list(APPEND ${out} "${reason}")
    set(${out} ${${out}} PARENT_SCOPE)
  endif()
endfunction()

# cpp-httplib's single header, for the HTTP client of the service's tests.
set(KB_LINK_HTTPLIB_DIR "${PROJECT_SOURCE_DIR}/build/deps/cpp-httplib/include" CACHE PATH
    "Folder holding cpp-httplib's single header httplib.h (scripts/setup-httplib.sh)")
function(_kb_link_need_httplib out)
  if(NOT EXISTS "${KB_LINK_HTTPLIB_DIR}/httplib.h")
    list(APPEND ${out} "cpp-httplib's single header in KB_LINK_HTTPLIB_DIR, '${KB_LINK_HTTPLIB_DIR}' (as root: bash scripts/setup-httplib.sh build/deps/cpp-httplib)")
    set(${out} ${${out}} PARENT_SCOPE)
  endif()
endfunction()

# Runs the probes of a part that is not OFF into the list `out`; each further
# argument is one probe's call, "function,argument,…".
macro(_kb_link_probe option out)
  set(${out} "")
  _kb_link_part_mode(${option} _kb_link_mode)
  if(NOT _kb_link_mode STREQUAL "OFF")
    foreach(_kb_link_probe_call ${ARGN})
      string(REPLACE "," ";" _kb_link_probe_call "${_kb_link_probe_call}")
      list(POP_FRONT _kb_link_probe_call _kb_link_probe_function)
      cmake_language(CALL ${_kb_link_probe_function} ${out} ${_kb_link_probe_call})
    endforeach()
  endif()
endmacro()

# Settles every part, in the order they are built on each other. A macro, so
# that the options' plain ON/OFF values land in the caller's scope.
macro(kb_link_decide_parts)
  _kb_link_probe(KB_LINK_BUILD_C_INTERFACE _missing
    "_kb_link_need_header_package,nlohmann_json,nlohmann,nlohmann-json3-dev")
  kb_link_decide_part(KB_LINK_BUILD_C_INTERFACE "kb_link_c (the C interface)" MISSING ${_missing})

  _kb_link_probe(KB_LINK_BUILD_TOOLS _missing
    "_kb_link_need_header_package,CLI11,CLI,libcli11-dev"
    "_kb_link_need_header_package,nlohmann_json,nlohmann,nlohmann-json3-dev")
  kb_link_decide_part(KB_LINK_BUILD_TOOLS "kblink and the examples" MISSING ${_missing})

  # The service runs on Linux; kblink for Windows is built with a stand-in that
  # says the command is not there.
  if(WIN32)
    _kb_link_part_mode(KB_LINK_BUILD_SERVICE _kb_link_mode)
    if(_kb_link_mode STREQUAL "ON")
      message(FATAL_ERROR "kb_link: KB_LINK_BUILD_SERVICE=ON, but kblink serve runs on Linux only")
    endif()
    set(KB_LINK_BUILD_SERVICE OFF)
  else()
    _kb_link_probe(KB_LINK_BUILD_SERVICE _missing
      "_kb_link_need_package,Boost,libboost-dev,1.74"
      "_kb_link_need_package,SQLite3,libsqlite3-dev"
      "_kb_link_need_package,PostgreSQL,libpq-dev")
    kb_link_decide_part(KB_LINK_BUILD_SERVICE "kblink serve" AFTER KB_LINK_BUILD_TOOLS MISSING ${_missing})
  endif()

  _kb_link_probe(KB_LINK_BUILD_TESTS _missing
    "_kb_link_need_package,GTest,libgtest-dev"
    "_kb_link_need_header_package,nlohmann_json,nlohmann,nlohmann-json3-dev")
  kb_link_decide_part(KB_LINK_BUILD_TESTS "the tests" MISSING ${_missing})

  _kb_link_probe(KB_LINK_BUILD_HTTP_TESTS _missing "_kb_link_need_httplib")
  kb_link_decide_part(KB_LINK_BUILD_HTTP_TESTS "the service's HTTP tests"
    AFTER KB_LINK_BUILD_TESTS KB_LINK_BUILD_SERVICE MISSING ${_missing})

  _kb_link_probe(KB_LINK_BUILD_BENCHMARKS _missing "_kb_link_need_package,benchmark,libbenchmark-dev")
  kb_link_decide_part(KB_LINK_BUILD_BENCHMARKS "the benchmarks" MISSING ${_missing})

  _kb_link_probe(KB_LINK_BUILD_FUZZERS _missing "_kb_link_need_libfuzzer")
  kb_link_decide_part(KB_LINK_BUILD_FUZZERS "the fuzz targets" MISSING ${_missing})
  unset(_missing)
endmacro()
