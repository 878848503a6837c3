# cpp-httplib for the serve tests' client (kblink serve itself runs on
# Boost.Beast): the single header that scripts/setup-httplib.sh takes from
# Debian's source package, as the interface target kb_link_httplib. Its folder,
# KB_LINK_HTTPLIB_DIR, is checked with the optional parts
# (cmake/KbLinkOptionalParts.cmake, KB_LINK_BUILD_HTTP_TESTS). The header, unlike Debian's split
# library, lets the build set the limits: the tests send request lines of
# hundreds of KiB.
include_guard(GLOBAL)

if(NOT KB_LINK_BUILD_HTTP_TESTS)
  message(FATAL_ERROR "kb_link: cmake/KbLinkHttplib.cmake is for the HTTP tests, which are off")
endif()

# The longest request line the service reads, and the longest form body.
set(KB_LINK_SERVE_REQUEST_LINE_LIMIT 262144)
set(KB_LINK_SERVE_FORM_LIMIT 1048576)

find_package(OpenSSL REQUIRED COMPONENTS SSL Crypto)
find_package(Threads REQUIRED)
add_library(kb_link_httplib INTERFACE)
target_include_directories(kb_link_httplib SYSTEM INTERFACE "${KB_LINK_HTTPLIB_DIR}")
target_compile_definitions(kb_link_httplib INTERFACE
  CPPHTTPLIB_OPENSSL_SUPPORT
  CPPHTTPLIB_REQUEST_URI_MAX_LENGTH=${KB_LINK_SERVE_REQUEST_LINE_LIMIT}
  CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH=${KB_LINK_SERVE_FORM_LIMIT})
target_link_libraries(kb_link_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

# cpp-httplib's base64 writer shifts a signed int past its range, which C++20
# defines and UndefinedBehaviorSanitizer reports; that one check is left out of
# the code that includes the header.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
  target_compile_options(kb_link_httplib INTERFACE -fno-sanitize=shift-base)
endif()
