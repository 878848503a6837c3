# Checks the installed tree: the headers in a folder of the project's own, the
# version header made from the project's version, kblink installed and telling
# that version and the installed library's, with its manual page and shell
# completions, the license beside the documentation.
#
#   cmake -DPREFIX=<prefix> -DVERSION=<x.y.z> -DINCLUDEDIR=<include> -DBINDIR=<bin>
#         -DDOCDIR=<share/doc/kb_link> -DMANDIR=<share/man> -DDATADIR=<share>
#         -P check_package_layout.cmake
cmake_minimum_required(VERSION 3.15)

set(failures "")
macro(fail text)
  string(APPEND failures "\n  ${text}")
endmacro()

# Nothing generic at the top of the prefix's include folder: a host's own
# include/common/ must not meet ours.
file(GLOB top RELATIVE "${PREFIX}/${INCLUDEDIR}" "${PREFIX}/${INCLUDEDIR}/*")
if(NOT top STREQUAL "kb_link")
  fail("${INCLUDEDIR}/ holds '${top}', not only kb_link/")
endif()
foreach(header kb_link.h kb_link_version.h common/error.h common/host_checks.h common/error_record.h)
  if(NOT EXISTS "${PREFIX}/${INCLUDEDIR}/kb_link/${header}")
    fail("no ${INCLUDEDIR}/kb_link/${header}")
  endif()
endforeach()

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
file(READ "${PREFIX}/${INCLUDEDIR}/kb_link/kb_link_version.h" version_header)
foreach(part MAJOR MINOR PATCH)
  string(TOLOWER "${part}" name)
  if(NOT version_header MATCHES "#define KB_LINK_VERSION_${part} ${${name}}\n")
    fail("kb_link_version.h does not define KB_LINK_VERSION_${part} as ${${name}}")
  endif()
endforeach()
if(NOT version_header MATCHES "#define KB_LINK_VERSION_STRING \"${VERSION}\"\n")
  fail("kb_link_version.h does not define KB_LINK_VERSION_STRING as \"${VERSION}\"")
endif()

execute_process(COMMAND "${PREFIX}/${BINDIR}/kblink" --version
                OUTPUT_VARIABLE printed OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
# Its own version, then the one of the installed library it loaded.
set(expected "kblink ${VERSION}\nlibrary kb_link ${VERSION}")
if(NOT status EQUAL 0 OR NOT printed STREQUAL expected)
  fail("the installed kblink --version printed '${printed}' (status ${status}), not '${expected}'")
endif()

if(NOT EXISTS "${PREFIX}/${DOCDIR}/LICENSE")
  fail("no ${DOCDIR}/LICENSE")
endif()

# kblink's manual page and shell completions, where man and the shells look.
foreach(file "${MANDIR}/man1/kblink.1" "${DATADIR}/bash-completion/completions/kblink"
             "${DATADIR}/zsh/site-functions/_kblink")
  if(NOT EXISTS "${PREFIX}/${file}")
    fail("no ${file}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "the installed tree in ${PREFIX}:${failures}")
endif()
