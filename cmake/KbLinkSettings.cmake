# Checks the two deployment settings and turns them into the generated source.

set(_kb_link_dev_url "https://kb.example.com/errorcode/")
set(_kb_link_dev_key "0123456789ABCDEF")

set(KB_LINK_BASE_URL "${_kb_link_dev_url}" CACHE STRING
    "Absolute http(s) address of the knowledge-base service; its path is exactly /errorcode/")
set(KB_LINK_KEY "${_kb_link_dev_key}" CACHE STRING
    "Sixteen characters 0-9 and A-F; their character codes are the AES-128 key")

if(NOT KB_LINK_KEY MATCHES "^[0-9A-F]+$")
  message(FATAL_ERROR "KB_LINK_KEY must be 16 characters of 0-9 and A-F (upper case)")
endif()
string(LENGTH "${KB_LINK_KEY}" _kb_link_key_length)
if(NOT _kb_link_key_length EQUAL 16)
  message(FATAL_ERROR "KB_LINK_KEY must be exactly 16 characters of 0-9 and A-F, not ${_kb_link_key_length}")
endif()

# scheme://host[:port]/errorcode/ -- no user info, query or fragment, and nothing
# that would need escaping inside a C++ string.
if(NOT KB_LINK_BASE_URL MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?/errorcode/$")
  message(FATAL_ERROR "KB_LINK_BASE_URL must be an absolute http or https address whose path "
                      "is exactly /errorcode/, with no query: got '${KB_LINK_BASE_URL}'")
endif()

# A release build (the win32-release preset) refuses the development values
# outright: a DLL shipped with them would send every link to the example
# service, sealed with a key everyone knows.
option(KB_LINK_RELEASE_SETTINGS "Refuse the development base URL and key (for the builds that ship)" OFF)
if(KB_LINK_KEY STREQUAL _kb_link_dev_key OR KB_LINK_BASE_URL STREQUAL _kb_link_dev_url)
  if(KB_LINK_RELEASE_SETTINGS)
    message(FATAL_ERROR "kb_link: KB_LINK_RELEASE_SETTINGS is ON, but KB_LINK_BASE_URL and/or KB_LINK_KEY "
                        "hold the DEVELOPMENT values; give the service's own address and key")
  endif()
  message(WARNING "kb_link: KB_LINK_BASE_URL and/or KB_LINK_KEY hold DEVELOPMENT values; "
                  "set both for a release build")
endif()

set(KB_LINK_KEY_BYTES "")
foreach(_i RANGE 0 15)
  string(SUBSTRING "${KB_LINK_KEY}" ${_i} 1 _c)
  string(HEX "${_c}" _hex)
  string(APPEND KB_LINK_KEY_BYTES "0x${_hex}, ")
endforeach()
